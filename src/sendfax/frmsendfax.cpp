#include "frmsendfax.h"

#include "ui_frmsendfax.h"

#include "common/addressbookfile.h"
#include "common/correlation.h"
#include "common/faxfiles.h"
#include "common/folders.h"
#include "common/inifile.h"
#include "common/textutil.h"
#include "common/velquinerror.h"
#include "dialogs/coverpagestate.h"
#include "dialogs/frmabook.h"
#include "dialogs/frmsettings.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/picturereader.h"
#include "dialogs/shellseams.h"
#include "dialogs/singlelinevalidator.h"
#include "dialogs/windowopening.h"
#include "imaging/coverpage.h"
#include "imaging/faxpages.h"
#include "imaging/imgconv.h"
#include "sending/cabinetlink.h"
#include "sending/connectionsettings.h"
#include "sending/submissionclient.h"
#include "sending/submissionoutcome.h"
#include "settings/usersettings.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <new>

#include <algorithm>

namespace {

const QString NoSubject = QStringLiteral("no subject");
const QString BroadcastMark = QStringLiteral("-Numbers@Broadcast");

const QString OnlyNumbersText = QStringLiteral("You can use only numbers in number field.");
const QString EnterDestinationText =
    QStringLiteral("You have to enter a destination number first.");
const QString StopSendingText = QStringLiteral("Stop sending this fax?");
const QString PreparingPreviewText = QStringLiteral("Preparing the preview...");

// The line of four blanks the submission appends to the note, drawn as its last line.
const QString NoteEndLine = QStringLiteral("    ");

// A cover page drawn and converted to the fax form, or why it could not be.
struct CoverFax
{
    FaxConversionResult converted;
    QByteArray fax;
};

CoverFax makeCoverFax(const TfrmSendFax::CoverPageComposer &composer,
                      const TCoverPageFields &fields, int kind)
{
    CoverFax cover;
    try {
        cover.converted = ConvertStreamToFaxResult(composer(fields, kind), cover.fax);
    } catch (const VelquinError &error) {
        cover.converted.errorString = error.Message();
    } catch (const std::bad_alloc &) {
        cover.converted.errorString = QStringLiteral("Not enough memory to draw the cover page");
    }
    return cover;
}

// The fax with its cover page in a temporary file for the viewer, or why it could not be made.
struct PreviewFax
{
    std::shared_ptr<const QString> file; // removes the file with its last holder
    QString error;
};

PreviewFax makePreviewFax(const TfrmSendFax::CoverPageComposer &composer, TCoverPageFields fields,
                          int kind, const QString &imagePath)
{
    PreviewFax preview;
    try {
        fields.NrOfPages = CountTiffPages(imagePath) + 1;
    } catch (const VelquinError &error) {
        preview.error = error.Message();
        return preview;
    }
    const CoverFax cover = makeCoverFax(composer, fields, kind);
    if (!cover.converted.ok) {
        preview.error = QStringLiteral("The cover page could not be prepared: %1")
                            .arg(cover.converted.errorString);
        return preview;
    }
    QTemporaryFile temporary(QDir::tempPath() + QStringLiteral("/velquin-preview-XXXXXX.tif"));
    if (!temporary.open()) {
        preview.error =
            QStringLiteral("Cannot create a file for the preview: %1").arg(temporary.errorString());
        return preview;
    }
    temporary.setAutoRemove(false);
    preview.file =
        std::shared_ptr<const QString>(new QString(temporary.fileName()), [](const QString *path) {
            QFile::remove(*path);
            delete path;
        });
    temporary.close();
    const FaxConversionResult joined = JoinFaxImagesResult(cover.fax, imagePath, *preview.file);
    if (!joined.ok) {
        preview.error =
            QStringLiteral("The preview could not be prepared: %1").arg(joined.errorString);
        preview.file.reset();
    }
    return preview;
}

// Runs work on a worker thread and hands its result to done on context's thread, unless
// context has gone by then.
template <typename Result>
void runInBackground(QObject *context, std::function<Result()> work,
                     std::function<void(const Result &)> done)
{
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void warn(QWidget *parent, const QString &defaultText, const QString &key)
{
    MessageDlg(parent, QStringLiteral("Warning"), GetLangMessage(defaultText, key),
               MsgDlgType::Warning);
}

} // namespace

TfrmSendFax::TfrmSendFax(QWidget *owner, TCabinetLink &cabinet, TCoverPageState &coverPage)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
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

    // Subject and name end up as lines of the exchange with the server.
    auto *singleLine = new SingleLineValidator(this);
    ui->SubjectEdit->setValidator(singleLine);
    ui->ToEdit->setValidator(singleLine);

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
    // Once per opening: a restore from minimised (the hand-off restores the dialog when another
    // document is printed) keeps the cover choice, the country and the resend's key.
    connect(new WindowOpening(this), &WindowOpening::opened, this, guarded(&TfrmSendFax::FormShow));
    ui->LogoImage->installEventFilter(this);
    fAddressBook = &PickFromAddressBook;

    fCoverPageComposer = [programDir = Folders::ProgramDir()](const TCoverPageFields &fields,
                                                              int kind) {
        return CoverPageBmp(ComposeCoverPage(programDir, kind, fields));
    };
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
    for (QString *field : {&username, &passwstr, &emailstr, &mynumber, &numberstr, &fullname,
                           &companyname, &companyline, &app_title, &homeURL})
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
    const QString app = QStringLiteral("APP");
    app_title = installation.readString(app, QStringLiteral("TITLE"), QStringLiteral("Velquin"));
    showLogo = installation.readInteger(app, QStringLiteral("SHOWLOGO"), 0);
    companyline = installation.readString(app, QStringLiteral("COMPANYLINE"),
                                          QStringLiteral("velquin.example"));
    homeURL = installation.readString(app, QStringLiteral("HOMEURL"));
}

void TfrmSendFax::FormShow()
{
    TranslateForm(this);
    ui->LogoImage->hide();
    // The cover page choice is shared and handed in by the opener; without one, or without an
    // address book, their buttons rest.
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
            ui->LogoImage->setPixmap(QPixmap::fromImage(ReadPicture(logo)));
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
    // The fax sent again gets its own key and image, so the old row keeps its key and files.
    const QString oldCorrelation = Correlation;
    Correlation = NewCorrelationId();
    const std::optional<FaxRecord> row = fCabinet.FindFax(oldCorrelation);
    if (!row)
        return;

    if (!row->recip.contains(BroadcastMark))
        AddRecipient(row->recip);
    ui->ToEdit->setText(NamePart(row->recip));
    ui->SubjectEdit->setText(row->subject);

    // A kind the choice does not know shows as the nearest one, as the radio group takes it.
    fCoverPage.SelectedIndex = std::clamp(row->cptype, -1, 3);
    fCoverPage.iWithCoverPage = fCoverPage.SelectedIndex;
    // A fax that failed before the server was ready has no note file: it goes again without
    // a note rather than not at all.
    fCoverPage.sCVPageNote = fCoverPage.SelectedIndex > 0
                                 ? KeptCoverNote(Folders::DataDir(), oldCorrelation)
                                 : QStringList();
    // Last, so that a missing image is reported with everything else already restored.
    APFImageName = CopyFaxImage(Folders::DataDir(), oldCorrelation, Correlation);
}

void TfrmSendFax::loadCountryList()
{
    const QString fileName = Folders::ProgramDir() + u"cprefix.txt";
    ui->CountryCB->clear();
    if (!QFile::exists(fileName)) {
        ui->CountryCB->setEnabled(false);
        return;
    }
    ui->CountryCB->addItems(ReadTextFileLines(fileName));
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
    const QStringList lines = ReadTextFileLines(fileName);
    const QStringList added = fRecipients.LoadBroadcastList(lines, no_check_duplicates);
    ui->lstRecips->addItems(added);
    MessageDlg(this, QStringLiteral("Information"),
               QString::number(fRecipients.Count()) +
                   QStringLiteral(" destination numbers successfuly loaded from your broadcast "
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
    if (fCoverPage.iWithCoverPage <= 0) {
        ShellOpen(APFImageName);
        return;
    }
    // With a cover page the preview is the fax as the recipient gets it: the cover drawn and
    // converted as it will be sent, then the pages, in one file for the viewer.
    const QStringList &entries = fRecipients.Entries();
    const QString toFax =
        entries.isEmpty() ? selectedCountryCode() + ui->PrefixEdit->text() + ui->NumberEdit->text()
                          : NumberPart(entries.constLast());
    ui->SpeedButton1->setEnabled(false);
    ShowStatus(PreparingPreviewText);
    runInBackground<PreviewFax>(
        this,
        [composer = fCoverPageComposer, fields = CoverPageFields(toFax),
         kind = fCoverPage.iWithCoverPage,
         image = APFImageName] { return makePreviewFax(composer, fields, kind, image); },
        [this](const PreviewFax &preview) {
            ui->SpeedButton1->setEnabled(true);
            if (!isVisible())
                return;
            RunGuarded(this, [this, &preview] {
                if (!preview.file)
                    throw VelquinError(preview.error);
                fPreviewFile = preview.file;
                ShellOpen(*fPreviewFile);
            });
        });
}

TCoverPageFields TfrmSendFax::CoverPageFields(const QString &toFax) const
{
    TCoverPageFields fields;
    fields.To = ui->ToEdit->text();
    fields.From = fullname;
    fields.ToFax = toFax;
    fields.FromFax = mynumber;
    fields.Subject = ui->SubjectEdit->text();
    fields.Company = companyname;
    fields.FromEmail = emailstr;
    fields.CompanyLine = companyline;
    fields.NrOfPages = number_of_Pages + 1;
    fields.BodyText = fCoverPage.sCVPageNote;
    fields.BodyText.append(NoteEndLine);
    return fields;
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
    const QString subject = ui->SubjectEdit->text().isEmpty() ? NoSubject : ui->SubjectEdit->text();
    // The login needs the password just read again, which the credential store gives later.
    TUserSettings().ReadPassword(this, [this, subject](const TPasswordRead &read) {
        passwstr = read.Password;
        RunGuarded(this, [this, &subject] {
            const auto reenable = qScopeGuard([this] {
                if (!TCPClient && !fPreparingCover)
                    setSendingControls(true);
            });
            startSubmission(subject);
        });
    });
}

void TfrmSendFax::startSubmission(const QString &subject)
{
    if (fCoverPage.iWithCoverPage <= 0) {
        submit(subject, std::nullopt);
        return;
    }
    // The cover page is drawn and converted before anything goes out, so a cover that cannot
    // be made stops the fax instead of reaching the server as an empty page.
    numberstr = NumberPart(fRecipients.Entries().constLast());
    fPreparingCover = true;
    runInBackground<CoverFax>(
        this,
        [composer = fCoverPageComposer, fields = CoverPageFields(numberstr),
         kind = fCoverPage.iWithCoverPage] { return makeCoverFax(composer, fields, kind); },
        [this, subject](const CoverFax &cover) {
            fPreparingCover = false;
            // Closed while the cover was drawn: nothing goes out.
            if (!isVisible())
                return;
            RunGuarded(this, [this, &subject, &cover] {
                const auto reenable = qScopeGuard([this] {
                    if (!TCPClient)
                        setSendingControls(true);
                });
                if (!cover.converted.ok)
                    throw VelquinError(QStringLiteral("The cover page could not be prepared: %1")
                                           .arg(cover.converted.errorString));
                submit(subject, cover.fax);
            });
        });
}

void TfrmSendFax::submit(const QString &subject, const std::optional<QByteArray> &coverPage)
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
    request.coverPage = coverPage;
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
                WriteCoverNote(Folders::DataDir(), Correlation, fCoverPage.sCVPageNote);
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

void TfrmSendFax::submissionFinished(const SubmissionResult &result)
{
    if (!result.warning.isEmpty())
        ShowStatus(result.warning);
    const TSentFax fax{fRecipients.Count(), ui->ToEdit->text(), fSubject, Correlation,
                       fCoverPage.iWithCoverPage};
    const TSubmissionOutcome outcome = OutcomeOfSubmission(result, fax, &GetLangMessage);
    if (!outcome.record) {
        // Nothing is recorded; the user may try again or close.
        setSendingControls(true);
        throw VelquinError(result.errorMessage);
    }
    if (!outcome.errorText.isEmpty())
        MessageDlg(this, QStringLiteral("Error"), outcome.errorText, MsgDlgType::Error);
    if (result.outcome == SubmissionResult::Outcome::Submitted && ui->cbSave->isChecked()) {
        // A contact that cannot be saved must not cost the fax its record.
        RunGuarded(this, [&] {
            SaveAddressToFile(ui->ToEdit->text(), QString(), QString(), result.numberPart);
        });
    }
    fCabinet.saveFaxInfo(*outcome.record, outcome.sentText);
    accept();
}

void TfrmSendFax::setSendingControls(bool enabled)
{
    // Close stays usable: while a fax is on its way it offers to stop it.
    ui->SendButton->setEnabled(enabled);
}

void TfrmSendFax::reject()
{
    // Close, Escape and the title bar's close all come here.
    if (TCPClient) {
        if (MessageDlg(this, QStringLiteral("Confirm"),
                       GetLangMessage(StopSendingText, QStringLiteral("StopSending")),
                       MsgDlgType::Confirmation,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        // The submission may have ended while the question was open; cancel() reports an
        // outcome only when nothing but the close was left, and the dialog then handles it.
        if (TCPClient)
            TCPClient->cancel();
        if (TCPClient) {
            TCPClient->deleteLater();
            TCPClient = nullptr;
        }
        if (!isVisible())
            return; // the fax was recorded meanwhile and the dialog has closed
    }
    QDialog::reject();
}

void TfrmSendFax::done(int result)
{
    // The previewed fax goes with the dialog; a viewer that has it open keeps what it read.
    fPreviewFile.reset();
    QDialog::done(result);
}
