/*
 * Runs the settings dialog. When the window opens, FormShow fills the boxes from UserSettings and
 * the autostart entry and asks for the password. The password arrives later through
 * ShowPasswordRead, which only then unlocks the password box and Save. Save hands the values to
 * UserSettings::save with a callback. setSaving locks the controls and makes reject ignored until
 * SaveDone runs. SaveDone either rethrows a failed save inside RunGuarded or updates the login
 * entry and accepts. The connection test is made by the factory for each run, reports every step
 * to showTestStep, and ends through testFinished or a second press of its button.
 */
#include "frmsettings.h"

#include "ui_frmsettings.h"

#include "common/folders.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/singlelinevalidator.h"
#include "dialogs/windowopening.h"
#include "settings/autostartentry.h"
#include "settings/usersettings.h"

namespace {

const QString ErrorTitle = QStringLiteral("Error");
const QString FillAuthorizationText =
    QStringLiteral("You have to fill your authorization informations first");
const QString TestConnectionText = QStringLiteral("Test Connection");
const QString CancelTestText = QStringLiteral("Cancel Test");
const QString PasswordNotReadText =
    QStringLiteral("The password could not be read from the system's credential store.");

} // namespace

TfrmSettings::TfrmSettings(QWidget *parent, ConnectionTestFactory connectionTest)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmSettings>()), fMakeConnectionTest(std::move(connectionTest))
{
    ui->setupUi(this);
    setModal(true);
    ui->lblPasswordNotice->hide();
    ui->lblConnectionResult->hide();
    // An empty factory means no test can be made, so the button stays hidden.
    ui->btnTestConnection->setVisible(bool(fMakeConnectionTest));
    connect(ui->btnTestConnection, &QPushButton::clicked, this,
            &TfrmSettings::btnTestConnectionClick);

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

    // A fresh UserSettings is read on each opening, so the boxes show what is stored now.
    const UserSettings settings;
    ui->EmailEdit->setText(settings.email());
    ui->CompanyEdit->setText(settings.company());
    ui->NameEdit->setText(settings.name());
    ui->UsernameEdit->setText(settings.username());
    ui->MyFaxEdit->setText(settings.myFax());
    ui->chkStartAtLogin->setChecked(AutostartEntry::isEnabled());
    // The callback may arrive after FormShow returns; until it does, the password box and Save
    // stay disabled.
    settings.readPassword(this, [this](const PasswordRead &read) { ShowPasswordRead(read); });
    FocusFirstEmpty({ui->NameEdit, ui->CompanyEdit, ui->EmailEdit, ui->MyFaxEdit, ui->UsernameEdit,
                     ui->PasswordEdit});
}

void TfrmSettings::ShowPasswordRead(const PasswordRead &read)
{
    // On a store error the password box and Save stay disabled, so this opening cannot save over a
    // password that was never shown.
    if (!read.storeError.isEmpty()) {
        MessageDlg(this, ErrorTitle,
                   GetLangMessage(PasswordNotReadText, QStringLiteral("PasswordNotRead")) +
                       QStringLiteral("\r\n") + read.storeError,
                   MsgDlgType::Error);
        return;
    }
    ui->PasswordEdit->setText(read.password);
    ui->PasswordEdit->setEnabled(true);
    ui->lblPasswordNotice->setVisible(read.keptInFile);
    ui->btnSave->setEnabled(true);
}

void TfrmSettings::btnSaveClick()
{
    // Refuses only when both are empty. For example, a username with an empty password passes this
    // check.
    if (ui->UsernameEdit->text().isEmpty() && ui->PasswordEdit->text().isEmpty()) {
        MessageDlg(this, ErrorTitle,
                   GetLangMessage(FillAuthorizationText, QStringLiteral("FillAuthorization")),
                   MsgDlgType::Error);
        return;
    }
    UserSettingsValues values;
    values.name = ui->NameEdit->text();
    values.company = ui->CompanyEdit->text();
    values.email = ui->EmailEdit->text();
    values.myFax = ui->MyFaxEdit->text();
    values.username = ui->UsernameEdit->text();
    values.password = ui->PasswordEdit->text();
    // The controls are locked before save is called, so a callback that arrives at once finds them
    // in the locked state.
    setSaving(true);
    UserSettings::save(values, this, [this](std::exception_ptr error) { SaveDone(error); });
}

void TfrmSettings::SaveDone(std::exception_ptr error)
{
    // Unlocked first, so after a failed save the error leaves Save and Close usable again.
    setSaving(false);
    RunGuarded(this, [this, error] {
        if (error)
            std::rethrow_exception(error);
        // Written only when the choice differs from what the desktop does now, so an unchanged
        // box leaves a system-wide entry to itself.
        const bool startAtLogin = ui->chkStartAtLogin->isChecked();
        // For example, with the box ticked and the entry already enabled, nothing is written.
        if (startAtLogin != AutostartEntry::isEnabled())
            AutostartEntry(Folders::ProgramDir() + QStringLiteral("velquin"))
                .setEnabled(startAtLogin);
        accept();
    });
}

void TfrmSettings::btnCloseClick()
{
    reject();
}

// Close, Escape and the title bar all arrive here, so one check covers every way out.
void TfrmSettings::reject()
{
    if (!fSaving)
        QDialog::reject();
}

// The test runs on the event loop; pressed again while it runs, the button ends it.
void TfrmSettings::btnTestConnectionClick()
{
    // Resetting destroys the running test; Qt drops its connections with it, so testFinished does
    // not run for a cancelled test.
    if (fConnectionTest) {
        fConnectionTest.reset();
        fTestLines << QStringLiteral("The test was cancelled.");
        ui->lblConnectionResult->setText(fTestLines.join(u'\n'));
        ui->btnTestConnection->setText(TestConnectionText);
        return;
    }
    fTestLines.clear();
    ui->lblConnectionResult->setText(QStringLiteral("Testing the connection..."));
    ui->lblConnectionResult->show();
    ui->btnTestConnection->setText(CancelTestText);
    // A new object is made for each run, so no step lines from an earlier test reach this one.
    fConnectionTest = fMakeConnectionTest();
    connect(fConnectionTest.get(), &ConnectionTest::stepDone, this, &TfrmSettings::showTestStep);
    connect(fConnectionTest.get(), &ConnectionTest::finished, this, &TfrmSettings::testFinished);
    fConnectionTest->start();
}

void TfrmSettings::showTestStep(ConnectionTest::Outcome outcome, const QString &step,
                                const QString &message)
{
    // Passed shows OK, Failed shows FAILED, and any other outcome shows "--". For example, a
    // failed step "Login" with message "timeout" reads "FAILED  Login: timeout".
    const QString mark = outcome == ConnectionTest::Outcome::Passed   ? QStringLiteral("OK")
                         : outcome == ConnectionTest::Outcome::Failed ? QStringLiteral("FAILED")
                                                                      : QStringLiteral("--");
    fTestLines << QStringLiteral("%1  %2: %3").arg(mark, step, message);
    ui->lblConnectionResult->setText(fTestLines.join(u'\n'));
}

void TfrmSettings::testFinished(bool passed)
{
    fTestLines << (passed ? QStringLiteral("The fax service can be reached.")
                          : QStringLiteral("The fax service cannot be reached: see the failed "
                                           "step."));
    ui->lblConnectionResult->setText(fTestLines.join(u'\n'));
    // The button goes back to starting a test; releasing the pointer below leaves fConnectionTest
    // empty, which btnTestConnectionClick reads as no test running.
    ui->btnTestConnection->setText(TestConnectionText);
    // Deleted from the event loop: this runs inside the test's own signal.
    fConnectionTest.release()->deleteLater();
}

void TfrmSettings::setSaving(bool saving)
{
    // Both group boxes, the login box and both buttons follow fSaving; when saving ends, Save and
    // Close come back enabled.
    fSaving = saving;
    ui->GroupBox1->setEnabled(!saving);
    ui->GroupBox2->setEnabled(!saving);
    ui->chkStartAtLogin->setEnabled(!saving);
    ui->btnSave->setEnabled(!saving);
    ui->btnClose->setEnabled(!saving);
}
