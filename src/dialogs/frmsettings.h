#pragma once

#include "dialogs/connectiontest.h"

#include <QDialog>
#include <QStringList>

#include <exception>
#include <memory>

struct PasswordRead;

namespace Ui {
class TfrmSettings;
}

// The settings dialog: the sender details for cover pages and the account at the fax service.
// It keeps nothing itself; its openers create it, run it modally, destroy it and read the
// values again through UserSettings. With a connection test handed in, "Test Connection" runs it
// and shows a line per step; without one the button is not shown.
class TfrmSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget *parent = nullptr, ConnectionTestFactory connectionTest = {});
    ~TfrmSettings() override;

    // "Close", Escape and the title bar: nothing is written. Ignored while a save runs, so a
    // save that has started is never half seen.
    void reject() override;

private:
    void FormShow();
    void btnSaveClick();
    void btnCloseClick();
    void ShowPasswordRead(const PasswordRead &read);
    void SaveDone(std::exception_ptr error);
    void setSaving(bool saving);
    void btnTestConnectionClick();
    void showTestStep(ConnectionTest::Outcome outcome, const QString &step, const QString &message);
    void testFinished(bool passed);

    std::unique_ptr<Ui::TfrmSettings> ui;
    bool fSaving = false;
    ConnectionTestFactory fMakeConnectionTest;
    std::unique_ptr<ConnectionTest> fConnectionTest; // while one runs
    QStringList fTestLines;
};
