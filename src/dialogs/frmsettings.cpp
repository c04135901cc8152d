#include "frmsettings.h"

#include "ui_frmsettings.h"

#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/singlelinevalidator.h"
#include "dialogs/windowopening.h"
#include "settings/usersettings.h"

namespace {

const QString ErrorTitle = QStringLiteral("Error");
const QString FillAuthorizationText =
    QStringLiteral("You have to fill your authorization informations first");
const QString PasswordNotReadText =
    QStringLiteral("The password could not be read from the system's credential store.");

} // namespace

TfrmSettings::TfrmSettings(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmSettings>())
{
    ui->setupUi(this);
    setModal(true);
    ui->lblPasswordNotice->hide();

    auto *singleLine = new SingleLineValidator(this);
    for (QLineEdit *edit : {ui->NameEdit, ui->CompanyEdit, ui->EmailEdit, ui->MyFaxEdit,
                            ui->UsernameEdit, ui->PasswordEdit})
        edit->setValidator(singleLine);

    // Saving waits until the password has been read, so a save never replaces a stored
    // password that was not shown.
    ui->btnSave->setEnabled(false);
    ui->PasswordEdit->setEnabled(false);

    connect(ui->btnSave, &QPushButton::clicked, this, &TfrmSettings::btnSaveClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmSettings::btnCloseClick);
    // Reading the values again on a restore would throw away what the user typed.
    connect(new WindowOpening(this), &WindowOpening::opened, this,
            [this] { RunGuarded(this, [this] { FormShow(); }); });
}

TfrmSettings::~TfrmSettings() = default;

void TfrmSettings::FormShow()
{
    TranslateForm(this);

    const UserSettings settings;
    ui->EmailEdit->setText(settings.Email());
    ui->CompanyEdit->setText(settings.Company());
    ui->NameEdit->setText(settings.Name());
    ui->UsernameEdit->setText(settings.Username());
    ui->MyFaxEdit->setText(settings.MyFax());
    settings.ReadPassword(this, [this](const PasswordRead &read) { ShowPasswordRead(read); });
    FocusFirstEmpty({ui->NameEdit, ui->CompanyEdit, ui->EmailEdit, ui->MyFaxEdit, ui->UsernameEdit,
                     ui->PasswordEdit});
}

void TfrmSettings::ShowPasswordRead(const PasswordRead &read)
{
    if (!read.StoreError.isEmpty()) {
        MessageDlg(this, ErrorTitle,
                   GetLangMessage(PasswordNotReadText, QStringLiteral("PasswordNotRead")) +
                       QStringLiteral("\r\n") + read.StoreError,
                   MsgDlgType::Error);
        return;
    }
    ui->PasswordEdit->setText(read.Password);
    ui->PasswordEdit->setEnabled(true);
    ui->lblPasswordNotice->setVisible(read.KeptInFile);
    ui->btnSave->setEnabled(true);
}

void TfrmSettings::btnSaveClick()
{
    if (ui->UsernameEdit->text().isEmpty() && ui->PasswordEdit->text().isEmpty()) {
        MessageDlg(this, ErrorTitle,
                   GetLangMessage(FillAuthorizationText, QStringLiteral("FillAuthorization")),
                   MsgDlgType::Error);
        return;
    }
    UserSettingsValues values;
    values.Name = ui->NameEdit->text();
    values.Company = ui->CompanyEdit->text();
    values.Email = ui->EmailEdit->text();
    values.MyFax = ui->MyFaxEdit->text();
    values.Username = ui->UsernameEdit->text();
    values.Password = ui->PasswordEdit->text();
    setSaving(true);
    UserSettings::Save(values, this, [this](std::exception_ptr error) { SaveDone(error); });
}

void TfrmSettings::SaveDone(std::exception_ptr error)
{
    setSaving(false);
    RunGuarded(this, [this, error] {
        if (error)
            std::rethrow_exception(error);
        accept();
    });
}

void TfrmSettings::btnCloseClick()
{
    reject();
}

void TfrmSettings::reject()
{
    if (!fSaving)
        QDialog::reject();
}

void TfrmSettings::setSaving(bool saving)
{
    fSaving = saving;
    ui->GroupBox1->setEnabled(!saving);
    ui->GroupBox2->setEnabled(!saving);
    ui->btnSave->setEnabled(!saving);
    ui->btnClose->setEnabled(!saving);
}
