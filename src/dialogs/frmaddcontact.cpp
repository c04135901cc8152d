/*
 * Runs the contact entry dialog. The opener first calls PrepareNew or PrepareEdit to fill the
 * boxes. FormShow reloads the country list from cprefix.txt in the program folder each time the
 * window opens. OKBtnClick hands what was typed to CheckContactEntry and acts on its verdict. Only
 * an Accepted verdict stores the checked contact in fEntered, sets okPressed and closes the
 * dialog; every other verdict shows a translated error and leaves the dialog open for another try.
 */
#include "frmaddcontact.h"

#include "ui_frmaddcontact.h"

#include "common/folders.h"
#include "common/textutil.h"
#include "dialogs/contactentry.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/singlelinevalidator.h"
#include "dialogs/windowopening.h"

#include <exception>
#include <initializer_list>

namespace {

const QString ErrorTitle = QStringLiteral("ERROR");
const QString EnterNumberText = QStringLiteral("You have to enter a number first.");
const QString OnlyNumbersText = QStringLiteral("You can use only numbers in number field");

} // namespace

TfrmAddContact::TfrmAddContact(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmAddContact>())
{
    ui->setupUi(this);
    setModal(true);

    // Every box ends up in one line of the address file.
    auto *singleLine = new SingleLineValidator(this);
    for (QLineEdit *edit :
         {ui->FirstNameEdit, ui->LastNameEdit, ui->CompanyEdit, ui->ACodeEdit, ui->NumberEdit})
        edit->setValidator(singleLine);

    // OK and the window-opening handler run inside RunGuarded with the dialog as parent; Cancel,
    // which only rejects, is connected directly.
    connect(ui->btnOK, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { OKBtnClick(); }); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmAddContact::btnCancelClick);
    // FormShow runs when the window opens, after PrepareNew or PrepareEdit has already filled the
    // boxes, so it can choose the box that gets the keyboard.
    connect(new WindowOpening(this), &WindowOpening::opened, this,
            [this] { RunGuarded(this, [this] { FormShow(); }); });
}

TfrmAddContact::~TfrmAddContact() = default;

void TfrmAddContact::PrepareNew()
{
    fNewContact = true;
    for (QLineEdit *edit :
         {ui->FirstNameEdit, ui->LastNameEdit, ui->CompanyEdit, ui->NumberEdit, ui->ACodeEdit})
        edit->clear();
    setWindowTitle(QStringLiteral("Add New Contact"));
    setCountryVisible(true);
    // Selects the first country if the list already holds entries; FormShow reloads the list on
    // opening and selects the first entry again.
    ui->CountryCB->setCurrentIndex(ui->CountryCB->count() > 0 ? 0 : -1);
}

void TfrmAddContact::PrepareEdit(const Contact &contact)
{
    fNewContact = false;
    ui->FirstNameEdit->setText(contact.firstName);
    ui->LastNameEdit->setText(contact.lastName);
    ui->CompanyEdit->setText(contact.company);
    ui->NumberEdit->setText(contact.faxNumber);
    setWindowTitle(QStringLiteral("Edit Contact"));
    // With the country list and area code hidden, an edited contact's number is taken whole from
    // the number box.
    setCountryVisible(false);
}

void TfrmAddContact::setCountryVisible(bool visible)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{ui->CountryCB, ui->lblCountryCode,
                                                            ui->ACodeEdit, ui->lblAreaCode})
        widget->setVisible(visible);
    // Resized after the change so the fixed-size window fits the rows that are now shown or
    // hidden.
    adjustSize();
}

void TfrmAddContact::FormShow()
{
    TranslateForm(this);
    // Reset on every opening, so a value left from an earlier run never reads as an OK.
    okPressed = false;
    ui->CountryCB->clear();
    // Re-enabled each time, so a list that failed to load on an earlier opening is tried again.
    ui->CountryCB->setEnabled(true);
    try {
        ui->CountryCB->addItems(readTextFileLines(Folders::ProgramDir() + u"cprefix.txt"));
        ui->CountryCB->setCurrentIndex(ui->CountryCB->count() > 0 ? 0 : -1);
    } catch (const std::exception &) {
        // Without the list a number is stored without a country code; the program goes on,
        // and with it every print job waiting in the queue.
        ui->CountryCB->setEnabled(false);
        MessageDlg(this, QStringLiteral("Error"), QStringLiteral("cprefix.txt not found."),
                   MsgDlgType::Plain);
    }
    FocusFirstEmpty(
        {ui->FirstNameEdit, ui->LastNameEdit, ui->CompanyEdit, ui->ACodeEdit, ui->NumberEdit});
}

// countryItem gives CheckContactEntry three cases. It has no value for an edit. It is an empty
// string when the country list could not be read. Otherwise it is the chosen entry.
void TfrmAddContact::OKBtnClick()
{
    using Verdict = ContactCheck::Verdict;
    const Contact typed{ui->FirstNameEdit->text(), ui->LastNameEdit->text(),
                        ui->CompanyEdit->text(), ui->NumberEdit->text()};
    std::optional<QString> countryItem;
    if (fNewContact)
        countryItem = ui->CountryCB->isEnabled() ? ui->CountryCB->currentText() : QString();
    const ContactCheck check = CheckContactEntry(typed, ui->ACodeEdit->text(), countryItem);

    switch (check.verdict) {
    case Verdict::EnterNumber:
        showError(EnterNumberText, QStringLiteral("EnterNumber"));
        return;
    // The checked number stays in the box while the message is up. Afterwards the area code and
    // number are cleared, so both must be typed again.
    case Verdict::OnlyNumbers:
        ui->NumberEdit->setText(check.number);
        showError(OnlyNumbersText, QStringLiteral("OnlyNumbers"));
        ui->ACodeEdit->clear();
        ui->NumberEdit->clear();
        return;
    // The names and the checked number stay as they are, so the user can change them and press OK
    // again.
    case Verdict::CannotStore:
        ui->NumberEdit->setText(check.number);
        showError(check.storeError, QStringLiteral("CannotStoreContact"));
        return;
    case Verdict::Accepted:
        // The box shows the number as CheckContactEntry returned it, which for a new contact is
        // the composed one.
        ui->NumberEdit->setText(check.number);
        fEntered = check.contact;
        okPressed = true;
        accept();
        return;
    }
}

void TfrmAddContact::btnCancelClick()
{
    okPressed = false;
    reject();
}

// The text comes from GetLangMessage by key, with the English text passed alongside.
void TfrmAddContact::showError(const QString &defaultText, const QString &key)
{
    MessageDlg(this, ErrorTitle, GetLangMessage(defaultText, key), MsgDlgType::Plain);
}
