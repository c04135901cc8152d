#pragma once

#include "common/backgroundtasks.h"
#include "sending/faxsubmission.h"
#include "sending/recipientlist.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CabinetLink;
class TFrmCVPage;

namespace Ui {
class TfrmSendFax;
}

// The Send Fax dialog: where one fax goes (recipients typed in, picked from the address book
// or loaded from a broadcast list), its subject and cover page, and the Send that submits it.
// Created per print job or resend, shown modally, destroyed by its opener. The fax itself, from
// its image to its register row, is a FaxSubmission, which the dialog drives and shows.
class TfrmSendFax : public QDialog
{
    Q_OBJECT
public:
    // The address book: the chosen entry (number "@" name), or nothing.
    using AddressBookPicker = std::function<std::optional<QString>(QWidget *parent)>;

    struct Collaborators
    {
        // The real address book (PickFromAddressBook) by default.
        AddressBookPicker addressBook;
        // Shows the cover page choice modally; without it the Cover Page button rests.
        std::function<void(QWidget *parent)> coverPageDialog;
        // Draws cover pages for the submission; the installation's cover files by default.
        FaxSubmission::CoverPageComposer coverComposer;
    };

    // coverPage holds the cover page choice that this fax resets or restores and then sends;
    // it outlives the dialog.
    TfrmSendFax(QWidget *owner, CabinetLink &cabinet, TFrmCVPage &coverPage, const FaxToSend &fax,
                Collaborators collaborators = {});
    ~TfrmSendFax() override;

    const FaxSubmission &Submission() const { return *fSubmission; }

    // Appends a status line and selects it.
    void ShowStatus(const QString &text);
    // Adds the entry unless an equal one (ignoring case) is in the list.
    void AddRecipient(const QString &entry);
    const RecipientList &Recipients() const { return fRecipients; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;
    void done(int result) override;

private:
    void FormCreate();
    void getSettingsFromIni();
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
    // Send once the pages are counted: typed is the number typed but not yet added, or empty.
    void sendCounted(int pages, const QString &typed);
    // What the user chose, with the sender of the settings last read.
    FaxOrder Order() const;
    void showProgress(const QString &text);
    void submissionFailed(const QString &message);
    void setSendingControls(bool enabled);
    // False when the cover page would show empty boxes and the user chose not to send.
    bool coverShowsEveryCharacter();
    QString selectedCountryCode() const;
    void addToList(const QString &entry);

    std::unique_ptr<Ui::TfrmSendFax> ui;
    CabinetLink &fCabinet;
    TFrmCVPage &fCoverPage;
    FaxSubmission *fSubmission;
    RecipientList fRecipients;
    int fProgressRow = -1;

    AddressBookPicker fAddressBook;
    std::function<void(QWidget *)> fCoverPageDialog;

    // The settings, read when the dialog is made, after Config and at Send.
    SenderSettings fSender;
    bool no_check_duplicates = false;
    QString app_title;
    int showLogo = 0;
    QString homeURL;

    // The page count and the fonts' warm-up; last, so it ends before the members its work uses.
    BackgroundTasks fTasks{this};
};
