#include "frmsendfax.h"

#include "ui_frmsendfax.h"

#include "common/correlation.h"
#include "common/addressbookfile.h"
#include "common/folders.h"
#include "common/inifile.h"
#include "common/privatefile.h"
#include "common/textutil.h"
#include "common/velquinerror.h"
#include "dialogs/coverpagestate.h"
#include "dialogs/frmsettings.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/shellseams.h"
#include "settings/usersettings.h"
#include "platform/codepage.h"
#include "sending/cabinetlink.h"
#include "sending/connectionsettings.h"
#include "imaging/faxpages.h"
#include "imaging/imgconv.h"
#include "sending/submissionclient.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>

namespace {

const QString NoSubject = QStringLiteral("no subject");
const QString BroadcastMark = QStringLiteral("-Numbers@Broadcast");

const QString OnlyNumbersText = QStringLiteral("You can use only numbers in number field.");
const QString EnterDestinationText = QStringLiteral("You have to enter a destination number first.");
const QString CannotConnectText =
    QStringLiteral("Cannot connect to the server.\r\nPlease confirm your PC is connected to the "
                   "internet\r\nand you do not have a firewall issue.");
const QString NotAuthorizedText = QStringLiteral(
    "User not authorized!\r\nPlease check your configuration or contact the support.");
const QString CheckEmail1Text =
    QStringLiteral("Please check your e-mail or web reporting for fax status.");
const QString CheckEmail2Text =
    QStringLiteral("Please check your e-mail in few minutes or stay\r\nconnected to the Internet "
                   "for Real-Time confirmation.");
const QString BroadcastNoticeText =
    QStringLiteral("NOTICE: If you do not have a Broadcast account, you are limited\r\nto sending "
                   "to only 10 destinations at a time.");

QStringList textFileLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw VelquinError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return TextLines(CodePage::decodeText(file.readAll()).text);
}

void warn(QWidget *parent, const QString &defaultText, const QString &key)
{
    MessageDlg(parent, QStringLiteral("Warning"), GetLangMessage(defaultText, key),
               MsgDlgType::Warning);
}

} // namespace

TfrmSendFax::TfrmSendFax(QWidget *owner, TCabinetLink &cabinet, TCoverPageState &coverPage)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmSendFax>()), fCabinet(cabinet), fCoverPage(coverPage)
{
    ui->setupUi(this);
    setFixedSize(455, 331);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    QGuiApplication::primaryScreen()->availableGeometry()));

    auto *recipientsMenu = new QMenu(this);
    recipientsMenu->setObjectName(QStringLiteral("PopupMenu1"));
    recipientsMenu->addAction(ui->LoadList1);
    recipientsMenu->addSeparator();
    recipientsMenu->addAction(ui->DeleteSelected1);
    recipientsMenu->addAction(ui->DeleteAll1);
    connect(ui->lstRecips, &QWidget::customContextMenuRequested, this,
            [this, recipientsMenu](const QPoint &pos) {
                recipientsMenu->popup(ui->lstRecips->viewport()->mapToGlobal(pos));
            });

    const auto guarded = [this](void (TfrmSendFax::*handler)()) {
        return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(ui->NumberEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui->AddButton->setEnabled(!text.isEmpty()); });
    connect(ui->AddButton, &QPushButton::clicked, this, guarded(&TfrmSendFax::AddButtonClick));
    connect(ui->AddressButton, &QPushButton::clicked, this,
            guarded(&TfrmSendFax::AddressButtonClick));
    connect(ui->btnLoadBroadcastList, &QPushButton::clicked, this,
            guarded(&TfrmSendFax::btnLoadBroadcastListClick));
    connect(ui->LoadList1, &QAction::triggered, this,
            guarded(&TfrmSendFax::btnLoadBroadcastListClick));
    connect(ui->btnDeleteNumber, &QPushButton::clicked, this,
            guarded(&TfrmSendFax::btnDeleteNumberClick));
    connect(ui->DeleteSelected1, &QAction::triggered, this,
            guarded(&TfrmSendFax::btnDeleteNumberClick));
    connect(ui->btnClearList, &QPushButton::clicked, this,
            guarded(&TfrmSendFax::btnClearListClick));
    connect(ui->DeleteAll1, &QAction::triggered, this, guarded(&TfrmSendFax::btnClearListClick));
    connect(ui->SpeedButton1, &QToolButton::clicked, this,
            guarded(&TfrmSendFax::SpeedButton1Click));
    connect(ui->CoverPageBtn, &QPushButton::clicked, this,
            guarded(&TfrmSendFax::CoverPageBtnClick));
    connect(ui->SettingsButton, &QPushButton::clicked, this,
            guarded(&TfrmSendFax::SettingsButtonClick));
    connect(ui->SendButton, &QPushButton::clicked, this, guarded(&TfrmSendFax::SendButtonClick));
    connect(ui->CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    ui->LogoImage->installEventFilter(this);

    FormCreate();
}

TfrmSendFax::~TfrmSendFax() = default;

void TfrmSendFax::setAddressBook(AddressBookPicker picker)
{
    fAddressBook = std::move(picker);
}

void TfrmSendFax::setCoverPageDialog(std::function<void(QWidget *)> show)
{
    fCoverPageDialog = std::move(show);
}

void TfrmSendFax::setCoverPageComposer(CoverPageComposer composer)
{
    fCoverPageComposer = std::move(composer);
}

void TfrmSendFax::FormCreate()
{
    IsResend = false;
    ResetFields();
    getSettingsFromIni();
    setWindowTitle(app_title);
    APFImageName.clear();
}

void TfrmSendFax::ResetFields()
{
    ui->SubjectEdit->clear();
    fCoverPage.cvTextMemo.clear();
    useSSL = true;
    for (QString *field : {&username, &passwstr, &emailstr, &mynumber, &numberstr, &fullname,
                           &companyname, &companyline, &serverip, &serverip2, &broadcastip,
                           &app_title, &homeURL})
        field->clear();
    showLogo = 0;
    number_of_Pages = 0;
}

void TfrmSendFax::getSettingsFromIni()
{
    const TUserSettings user;
    emailstr = user.Email();
    companyname = user.Company();
    fullname = user.Name();
    username = user.Username();
    mynumber = user.MyFax();
    // The password may come from the credential store, which answers later.
    user.ReadPassword(this, [this](const TPasswordRead &read) { passwstr = read.Password; });

    const IniFile installation(Folders::ProgramDir() + u"ini/params.ini");
    no_check_duplicates =
        installation.readBool(QStringLiteral("SETT"), QStringLiteral("NODUPSCHECK"), false);
    const ConnectionSettings connection = ReadInstallationConnectionSettings();
    serverip = connection.serverip;
    serverip2 = connection.serverip2;
    broadcastip = connection.broadcastip;
    useSSL = connection.useSSL;
    const QString app = QStringLiteral("APP");
    app_title = installation.readString(app, QStringLiteral("TITLE"), QStringLiteral("Velquin"));
    showLogo = installation.readInteger(app, QStringLiteral("SHOWLOGO"), 0);
    companyline = installation.readString(app, QStringLiteral("COMPANYLINE"),
                                          QStringLiteral("velquin.example"));
    homeURL = installation.readString(app, QStringLiteral("HOMEURL"));
}

void TfrmSendFax::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    RunGuarded(this, [this] { FormShow(); });
}

void TfrmSendFax::FormShow()
{
    TranslateForm(this);
    ui->LogoImage->hide();
    // Until the address book and the cover page choice are there, their buttons rest.
    ui->AddressButton->setEnabled(bool(fAddressBook));
    ui->CoverPageBtn->setEnabled(bool(fCoverPageDialog));
    ui->ToEdit->setFocus();

    if (IsResend) {
        restoreResend();
    } else {
        // The cover page choice is shared by every fax: a new one starts without a cover.
        fCoverPage.SelectedIndex = 0;
        fCoverPage.sCVPageNote.clear();
        fCoverPage.iWithCoverPage = 0;
    }

    if (showLogo == 1) {
        const QString logo = Folders::ProgramDir() + u"logo.bmp";
        if (QFile::exists(logo)) {
            ui->LogoImage->setPixmap(QPixmap(logo));
            ui->LogoImage->show();
        } else {
            // Stop looking for a logo that is not there.
            IniWriteInteger(Folders::ProgramDir() + u"ini/params.ini", QStringLiteral("APP"),
                            QStringLiteral("SHOWLOGO"), 0);
        }
    }
    loadCountryList();

    if (!ConversionError.isEmpty())
        ShowStatus(ConversionError);
}

void TfrmSendFax::restoreResend()
{
    const std::optional<TFaxRow> row = fCabinet.FindFax(Correlation);
    if (!row)
        return;
    if (!IsCorrelationKey(Correlation))
        throw VelquinError(QStringLiteral("The fax's key \"%1\" is not valid.").arg(Correlation));
    const QString oldCorrelation = Correlation;
    const QString newCorrelation = NewCorrelationId();

    if (!row->recip.contains(BroadcastMark))
        AddRecipient(row->recip);
    ui->ToEdit->setText(NamePart(row->recip));

    const QString temp = Folders::DataDir() + u"temp/";
    const QString copy = temp + newCorrelation + u".TIF";
    QFile::remove(copy);
    QFile image(temp + oldCorrelation + u".TIF");
    if (!image.copy(copy))
        throw VelquinError(QStringLiteral("Cannot copy the fax image %1: %2")
                               .arg(image.fileName(), image.errorString()));
    APFImageName = copy;
    ui->SubjectEdit->setText(row->subject);

    fCoverPage.SelectedIndex = row->cptype;
    if (row->cptype > 0)
        fCoverPage.sCVPageNote = textFileLines(temp + oldCorrelation + u".cvp");
    fCoverPage.iWithCoverPage = fCoverPage.SelectedIndex;
    Correlation = newCorrelation;
}

void TfrmSendFax::loadCountryList()
{
    const QString fileName = Folders::ProgramDir() + u"cprefix.txt";
    ui->CountryCB->clear();
    if (!QFile::exists(fileName)) {
        ui->CountryCB->setEnabled(false);
        return;
    }
    ui->CountryCB->addItems(textFileLines(fileName));
    ui->CountryCB->setCurrentIndex(0);
}

QString TfrmSendFax::selectedCountryCode() const
{
    if (!ui->CountryCB->isEnabled() || ui->CountryCB->currentIndex() < 0)
        return {};
    return CountryCode(ui->CountryCB->currentText());
}

void TfrmSendFax::ShowStatus(const QString &text)
{
    ui->ListBox2->addItem(text);
    ui->ListBox2->setCurrentRow(ui->ListBox2->count() - 1);
}

void TfrmSendFax::addToList(const QString &entry)
{
    ui->lstRecips->addItem(entry);
}

void TfrmSendFax::AddRecipient(const QString &entry)
{
    if (fRecipients.AddRecipient(entry))
        addToList(entry);
}

void TfrmSendFax::AddButtonClick()
{
    const QString code = selectedCountryCode();
    const QString prefix = ui->PrefixEdit->text();
    const QString number = ui->NumberEdit->text();
    ui->PrefixEdit->clear();
    ui->NumberEdit->clear();
    if (AllCharsIn(prefix, Digits) && AllCharsIn(number, Digits))
        AddRecipient(code + prefix + number + u'@' + ui->ToEdit->text());
    else
        warn(this, OnlyNumbersText, QStringLiteral("OnlyNumbers"));
}

void TfrmSendFax::AddressButtonClick()
{
    if (!fAddressBook)
        return;
    const std::optional<QString> recipTo = fAddressBook(this);
    if (!recipTo || recipTo->isEmpty())
        return;
    AddRecipient(*recipTo);
    ui->ToEdit->setText(recipTo->section(u'@', 1));
    numberstr = recipTo->section(u'@', 0, 0);
}

void TfrmSendFax::btnLoadBroadcastListClick()
{
    const QString fileName = GetOpenFileName(this, QStringLiteral("Open"),
                                             QStringLiteral("Text File (*.txt);;All Files (*)"));
    if (fileName.isEmpty())
        return;
    const QStringList lines = textFileLines(fileName);
    const QStringList added = fRecipients.LoadBroadcastList(lines, no_check_duplicates);
    ui->lstRecips->addItems(added);
    MessageDlg(this, QStringLiteral("Information"),
               QString::number(fRecipients.Count())
                   + QStringLiteral(" destination numbers successfuly loaded from your broadcast "
                                    "list."),
               MsgDlgType::Information);
}

void TfrmSendFax::btnDeleteNumberClick()
{
    const int row = ui->lstRecips->currentRow();
    if (row < 0 || !ui->lstRecips->currentItem()->isSelected())
        return;
    fRecipients.Delete(row);
    delete ui->lstRecips->takeItem(row);
}

void TfrmSendFax::btnClearListClick()
{
    fRecipients.Clear();
    ui->lstRecips->clear();
}

void TfrmSendFax::SpeedButton1Click()
{
    ShellOpen(APFImageName);
}

void TfrmSendFax::LogoImageClick()
{
    if (!homeURL.isEmpty())
        ShellOpen(homeURL);
}

bool TfrmSendFax::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->LogoImage && event->type() == QEvent::MouseButtonRelease)
        RunGuarded(this, [this] { LogoImageClick(); });
    return QDialog::eventFilter(watched, event);
}

void TfrmSendFax::CoverPageBtnClick()
{
    if (fCoverPageDialog)
        fCoverPageDialog(this);
}

void TfrmSendFax::SettingsButtonClick()
{
    TfrmSettings settings(this);
    settings.exec();
    getSettingsFromIni();
}

void TfrmSendFax::SendButtonClick()
{
    fCabinet.HideCabinet();
    const QString prefix = ui->PrefixEdit->text();
    const QString number = ui->NumberEdit->text();
    if (!AllCharsIn(prefix, Digits) || !AllCharsIn(number, Digits)) {
        warn(this, OnlyNumbersText, QStringLiteral("OnlyNumbers"));
        ui->PrefixEdit->clear();
        ui->NumberEdit->clear();
        return;
    }
    number_of_Pages = CountTiffPages(APFImageName);
    getSettingsFromIni();
    setSendingControls(false);

    numberstr = selectedCountryCode() + prefix + number;
    // A number typed but not yet added goes along.
    if (!number.isEmpty())
        AddRecipient(numberstr + u'@' + ui->ToEdit->text());
    if (fRecipients.Count() == 0) {
        setSendingControls(true);
        warn(this, EnterDestinationText, QStringLiteral("EnterDestination"));
        return;
    }
    const QString subject =
        ui->SubjectEdit->text().isEmpty() ? NoSubject : ui->SubjectEdit->text();
    // The login needs the password just read again, which the credential store gives later.
    TUserSettings().ReadPassword(this, [this, subject](const TPasswordRead &read) {
        passwstr = read.Password;
        RunGuarded(this, [this, &subject] {
            const auto reenable = qScopeGuard([this] {
                if (!TCPClient)
                    setSendingControls(true);
            });
            startSubmission(subject);
        });
    });
}

void TfrmSendFax::startSubmission(const QString &subject)
{
    fSubject = subject;
    SubmissionRequest request;
    request.settings = ReadInstallationConnectionSettings();
    request.username = username;
    request.password = passwstr;
    request.subject = subject;
    request.entries = fRecipients.Entries();
    request.correlation = Correlation;
    request.pageCount = number_of_Pages;

    // The cover page is drawn and converted before anything goes out, so a cover that cannot
    // be made stops the fax instead of reaching the server as an empty page.
    if (fCoverPage.iWithCoverPage > 0) {
        numberstr = NumberPart(request.entries.constLast());
        if (!fCoverPageComposer)
            throw VelquinError(QStringLiteral("The cover page cannot be drawn in this version."));
        QByteArray cover;
        const FaxConversionResult converted =
            ConvertStreamToFaxResult(fCoverPageComposer(*this, fCoverPage.iWithCoverPage), cover);
        if (!converted.ok)
            throw VelquinError(QStringLiteral("The cover page could not be prepared: %1")
                                   .arg(converted.errorString));
        request.coverPage = cover;
    }
    request.pages = FaxImagePages(APFImageName);

    TCPClient = new SubmissionClient(this);
    connect(TCPClient, &SubmissionClient::statusLine, this, &TfrmSendFax::ShowStatus);
    connect(TCPClient, &SubmissionClient::progressLine, this, [this](const QString &text) {
        if (fProgressRow < 0) {
            ShowStatus(QString());
            fProgressRow = ui->ListBox2->count() - 1;
        }
        ui->ListBox2->item(fProgressRow)->setText(text);
    });
    connect(TCPClient, &SubmissionClient::ready, this, [this] {
        if (fCoverPage.iWithCoverPage > 0) {
            try {
                saveCoverNote();
            } catch (const VelquinError &error) {
                TCPClient->abort(error.Message());
            }
        }
    });
    connect(TCPClient, &SubmissionClient::finished, this, [this](const SubmissionResult &result) {
        TCPClient->deleteLater();
        TCPClient = nullptr;
        RunGuarded(this, [this, &result] { submissionFinished(result); });
    });
    fProgressRow = -1;
    TCPClient->start(std::move(request));
}

void TfrmSendFax::saveCoverNote()
{
    fCoverPage.sCVPageNote.append(QStringLiteral("    "));
    QString text;
    for (const QString &line : std::as_const(fCoverPage.sCVPageNote))
        text += line + QStringLiteral("\r\n");
    const QString fileName = Folders::DataDir() + u"temp/" + Correlation + u".cvp";
    QSaveFile file(fileName);
    const QByteArray bytes = CodePage::fromUnicode(text);
    if (!PrivateFile::openForWriting(file) || file.write(bytes) != bytes.size() || !file.commit())
        throw VelquinError(QStringLiteral("Cannot create file \"%1\". %2")
                               .arg(fileName, file.errorString()));
}

void TfrmSendFax::submissionFinished(const SubmissionResult &result)
{
    const int count = fRecipients.Count();
    const int cptype = fCoverPage.iWithCoverPage;
    const QString recip = RecordedRecipient(count, result.numberPart, ui->ToEdit->text());
    if (!result.warning.isEmpty())
        ShowStatus(result.warning);

    switch (result.outcome) {
    case SubmissionResult::Outcome::Submitted: {
        if (ui->cbSave->isChecked()) {
            // A contact that cannot be saved must not cost the fax its record.
            RunGuarded(this, [&] {
                SaveAddressToFile(ui->ToEdit->text(), QString(), QString(), result.numberPart);
            });
        }
        const QString message =
            (count == 1 ? GetLangMessage(CheckEmail2Text, QStringLiteral("CheckEmail2"))
                        : GetLangMessage(CheckEmail1Text, QStringLiteral("CheckEmail1")))
            + QStringLiteral("\r\n\r\n")
            + GetLangMessage(BroadcastNoticeText, QStringLiteral("BroadcastNotice"));
        fCabinet.saveFaxInfo(recip, fSubject, count == 1 ? 1888 : 7373, Correlation, result.host,
                             cptype, 1, message);
        accept();
        return;
    }
    case SubmissionResult::Outcome::NotAuthorised:
        MessageDlg(this, QStringLiteral("Error"),
                   GetLangMessage(NotAuthorizedText, QStringLiteral("NotAuthorized")),
                   MsgDlgType::Error);
        fCabinet.saveFaxInfo(recip, fSubject, 9999, Correlation, result.host, cptype, 1,
                             QString());
        accept();
        return;
    case SubmissionResult::Outcome::NoConnection:
        MessageDlg(this, QStringLiteral("Error"),
                   GetLangMessage(CannotConnectText, QStringLiteral("CannotConnect")),
                   MsgDlgType::Error);
        fCabinet.saveFaxInfo(recip, fSubject, 555, Correlation, QString(), cptype, 1, QString());
        accept();
        return;
    case SubmissionResult::Outcome::Failed:
        // Nothing is recorded; the user may try again or close.
        setSendingControls(true);
        throw VelquinError(result.errorMessage);
    }
}

void TfrmSendFax::setSendingControls(bool enabled)
{
    ui->SendButton->setEnabled(enabled);
    ui->CloseButton->setEnabled(enabled);
}

void TfrmSendFax::closeEvent(QCloseEvent *event)
{
    // A fax on its way cannot be abandoned half sent: the dialog closes once the submission has
    // ended, which every time-out bounds.
    if (TCPClient) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmSendFax::reject()
{
    if (!TCPClient)
        QDialog::reject();
}
