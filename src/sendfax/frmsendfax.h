#pragma once

#include "sending/recipients.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SubmissionClient;
class TCabinetLink;
struct SubmissionResult;
struct TCoverPageFields;
struct TCoverPageState;

namespace Ui {
class TfrmSendFax;
}

// The Send Fax dialog: where one fax goes (recipients typed in, picked from the address book
// or loaded from a broadcast list), its subject and cover page, and the Send that submits it.
// Created per print job or resend, shown modally, destroyed by its opener.
class TfrmSendFax : public QDialog
{
    Q_OBJECT
public:
    TfrmSendFax(QWidget *owner, TCabinetLink &cabinet, TCoverPageState &coverPage);
    ~TfrmSendFax() override;

    // Reloads the user's and the installation's settings.
    void getSettingsFromIni();
    // Appends a status line and selects it.
    void ShowStatus(const QString &text);
    // Adds the entry unless an equal one (ignoring case) is in the list.
    void AddRecipient(const QString &entry);
    const TRecipientList &Recipients() const { return fRecipients; }

    // Set by the opener.
    QString username;
    QString passwstr;
    QString APFImageName;
    QString Correlation;
    bool IsResend = false;
    // Why the print job's image could not be made; shown when the dialog opens.
    QString ConversionError;

    // The address book: the chosen entry (number "@" name), or nothing. The real address book
    // (PickFromAddressBook) unless replaced.
    using AddressBookPicker = std::function<std::optional<QString>(QWidget *parent)>;
    void setAddressBook(AddressBookPicker picker);
    // The cover page choice dialog, shown modally.
    void setCoverPageDialog(std::function<void(QWidget *parent)> show);
    // Draws the cover page of the given kind with the given texts as a BMP image, or throws
    // VelquinError. Runs on a worker thread. The default draws from the installation's cover
    // files (ComposeCoverPage).
    using CoverPageComposer = std::function<QByteArray(const TCoverPageFields &fields, int kind)>;
    void setCoverPageComposer(CoverPageComposer composer);

    // Fields the cover page shows.
    QString emailstr;
    QString mynumber;
    QString numberstr;
    QString fullname;
    QString companyname;
    QString companyline;
    int number_of_Pages = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;
    void done(int result) override;

private:
    void FormCreate();
    void ResetFields();
    void FormShow();
    void restoreResend();
    void loadCountryList();
    void AddButtonClick();
    void AddressButtonClick();
    void btnLoadBroadcastListClick();
    void btnDeleteNumberClick();
    void btnClearListClick();
    void SpeedButton1Click();
    void LogoImageClick();
    void CoverPageBtnClick();
    void SettingsButtonClick();
    void SendButtonClick();
    void startSubmission(const QString &subject);
    void submit(const QString &subject, const std::optional<QByteArray> &coverPage);
    TCoverPageFields CoverPageFields(const QString &toFax) const;
    void submissionFinished(const SubmissionResult &result);
    void setSendingControls(bool enabled);
    QString selectedCountryCode() const;
    void addToList(const QString &entry);

    std::unique_ptr<Ui::TfrmSendFax> ui;
    TCabinetLink &fCabinet;
    TCoverPageState &fCoverPage;
    TRecipientList fRecipients;
    SubmissionClient *TCPClient = nullptr;
    QString fSubject;
    int fProgressRow = -1;
    // The cover page of the fax being sent is being drawn off this thread.
    bool fPreparingCover = false;
    // The fax the last Preview showed, removed with the last holder.
    std::shared_ptr<const QString> fPreviewFile;

    AddressBookPicker fAddressBook;
    std::function<void(QWidget *)> fCoverPageDialog;
    CoverPageComposer fCoverPageComposer;

    bool no_check_duplicates = false;
    QString app_title;
    int showLogo = 0;
    QString homeURL;
};
