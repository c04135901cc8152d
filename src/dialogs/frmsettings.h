#pragma once

#include <QDialog>

#include <exception>
#include <memory>

struct PasswordRead;

namespace Ui {
class TfrmSettings;
}

// The settings dialog: the sender details for cover pages and the account at the fax service.
// It keeps nothing itself; its openers create it, run it modally, destroy it and read the
// values again through UserSettings.
class TfrmSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget *parent = nullptr);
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

    std::unique_ptr<Ui::TfrmSettings> ui;
    bool fSaving = false;
};
