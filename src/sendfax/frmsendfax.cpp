#include "frmsendfax.h"

#include "ui_frmsendfax.h"

#include "common/backgroundtasks.h"
#include "common/folders.h"
#include "common/textutil.h"
#include "common/velquinerror.h"
#include "dialogs/frmabook.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/frmsettings.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/picturereader.h"
#include "dialogs/shellseams.h"
#include "dialogs/singlelinevalidator.h"
#include "dialogs/windowopening.h"
#include "imaging/coverpage.h"
#include "imaging/imgconv.h"
#include "sendfax/connectionchecktest.h"
#include "sending/cabinetlink.h"
#include "settings/sendfaxoptions.h"
#include "settings/usersettings.h"

#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

const QString BroadcastMark = QStringLiteral("-Numbers@Broadcast");

const QString OnlyNumbersText = QStringLiteral("You can use only numbers in number field.");
const QString EnterDestinationText =
    QStringLiteral("You have to enter a destination number first.");
const QString StopSendingText = QStringLiteral("Stop sending this fax?");
const QString CoverCannotShowText =
    QStringLiteral("The cover page cannot show some characters of %1: %2.");
const QString SendAnywayText =
    QStringLiteral("No font installed on this computer has them; the cover page shows empty "
                   "boxes in their place. Send the fax anyway?");
const QString PreparingPreviewText = QStringLiteral("Preparing the preview...");

void warn(QWidget *parent, const QString &defaultText, const QString &key)
{
    MessageDlg(parent, QStringLiteral("Warning"), GetLangMessage(defaultText, key),
               MsgDlgType::Warning);
}

} // namespace

TfrmSendFax::TfrmSendFax(QWidget *owner, CabinetLink &cabinet, TFrmCVPage &coverPage,
                         const FaxToSend &fax, Collaborators collaborators)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmSendFax>()), fCabinet(cabinet), fCoverPage(coverPage),
      fSubmission(new FaxSubmission(
          cabinet, fax, {std::move(collaborators.coverComposer), &GetLangMessage}, this)),
      fAddressBook(collaborators.addressBook ? std::move(collaborators.addressBook)
                                             : AddressBookPicker(&PickFromAddressBook)),
      fCoverPageDialog(std::move(collaborators.coverPageDialog))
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

    connect(fSubmission, &FaxSubmission::statusLine, this, &TfrmSendFax::ShowStatus);
    connect(fSubmission, &FaxSubmission::progressLine, this, &TfrmSendFax::showProgress);
    connect(fSubmission, &FaxSubmission::failed, this, &TfrmSendFax::submissionFailed);
    connect(fSubmission, &FaxSubmission::outcomeError, this, [this](const QString &text) {
        MessageDlg(this, QStringLiteral("Error"), text, MsgDlgType::Error);
    });
    connect(fSubmission, &FaxSubmission::contactNotSaved, this,
            [this](const QString &message) { ShowException(this, VelquinError(message)); });
    connect(fSubmission, &FaxSubmission::recorded, this, &QDialog::accept);
    connect(fSubmission, &FaxSubmission::previewReady, this, [this](const QString &file) {
        ui->SpeedButton1->setEnabled(true);
        if (!isVisible()) {
            fSubmission->dropPreview();
            return;
        }
        RunGuarded(this, [&file] { ShellOpen(file); });
    });
    connect(fSubmission, &FaxSubmission::previewFailed, this, [this](const QString &message) {
        ui->SpeedButton1->setEnabled(true);
        if (isVisible())
            ShowException(this, VelquinError(message));
    });
    FormCreate();
}

TfrmSendFax::~TfrmSendFax() = default;

void TfrmSendFax::FormCreate()
{
    getSettingsFromIni();
    setWindowTitle(app_title);
}

void TfrmSendFax::getSettingsFromIni()
{
    // The password is read again at Send, where the login needs it.
    const UserSettings user;
    fSender.email = user.email();
    fSender.company = user.company();
    fSender.name = user.name();
    fSender.username = user.username();
    fSender.myFax = user.myFax();

    const SendFaxOptions installation;
    no_check_duplicates = installation.noDuplicatesCheck();
    app_title = installation.title();
    showLogo = installation.showLogo();
    fSender.companyLine = installation.companyLine();
    homeURL = installation.homeUrl();
}

void TfrmSendFax::FormShow()
{
    TranslateForm(this);
    // Which characters the installed fonts have is read once, off this thread, before Send
    // asks for it.
    fTasks.run([] { CharactersWithoutGlyph(QStringLiteral("a")); }, [](const Outcome<void> &) {});
    ui->LogoImage->hide();
    // The cover page choice is shared and handed in by the opener; without one, or without an
    // address book, their buttons rest.
    ui->AddressButton->setEnabled(bool(fAddressBook));
    ui->CoverPageBtn->setEnabled(bool(fCoverPageDialog));
    ui->ToEdit->setFocus();

    if (fSubmission->isResend()) {
        restoreResend();
    } else {
        // The cover page choice is shared by every fax: a new one starts without a cover.
        fCoverPage.setSelectedIndex(0);
        fCoverPage.sCVPageNote.clear();
        fCoverPage.iWithCoverPage = 0;
    }

    if (showLogo == 1) {
        const QString logo = Folders::ProgramDir() + u"logo.bmp";
        if (QFile::exists(logo)) {
            // A logo that cannot be read leaves its place empty; the window works without it.
            QImage picture;
            try {
                picture = ReadPicture(logo);
            } catch (const VelquinError &) {
            }
            ui->LogoImage->setPixmap(QPixmap::fromImage(picture));
            ui->LogoImage->show();
        } else {
            // Stop looking for a logo that is not there.
            SendFaxOptions().stopShowingLogo();
        }
    }
    loadCountryList();

    if (!fSubmission->conversionError().isEmpty())
        ShowStatus(fSubmission->conversionError());
}

void TfrmSendFax::restoreResend()
{
    // The fax sent again gets its own key and image, so the old row keeps its key and files.
    const std::optional<FaxRecord> row = fSubmission->beginResend();
    if (!row)
        return;

    if (!row->recip.contains(BroadcastMark))
        AddRecipient(row->recip);
    ui->ToEdit->setText(NamePart(row->recip));
    ui->SubjectEdit->setText(row->subject);

    // A kind the choice does not know shows as the nearest one, as the radio group takes it.
    fCoverPage.setSelectedIndex(std::clamp(row->cptype, -1, 3));
    fCoverPage.iWithCoverPage = fCoverPage.selectedIndex();
    // A fax that failed before the server was ready has no note file: it goes again without
    // a note rather than not at all.
    fCoverPage.sCVPageNote =
        fCoverPage.selectedIndex() > 0 ? fSubmission->resentCoverNote() : QStringList();
    // Last, so that a missing image is reported with everything else already restored.
    fSubmission->copyResentImage();
}

void TfrmSendFax::loadCountryList()
{
    const QString fileName = Folders::ProgramDir() + u"cprefix.txt";
    ui->CountryCB->clear();
    if (!QFile::exists(fileName)) {
        ui->CountryCB->setEnabled(false);
        return;
    }
    ui->CountryCB->addItems(readTextFileLines(fileName));
    ui->CountryCB->setCurrentIndex(0);
}

QString TfrmSendFax::selectedCountryCode() const
{
    if (!ui->CountryCB->isEnabled() || ui->CountryCB->currentIndex() < 0)
        return {};
    return countryCode(ui->CountryCB->currentText());
}

void TfrmSendFax::ShowStatus(const QString &text)
{
    ui->ListBox2->addItem(text);
    ui->ListBox2->setCurrentRow(ui->ListBox2->count() - 1);
}

void TfrmSendFax::showProgress(const QString &text)
{
    if (fProgressRow < 0) {
        ShowStatus(QString());
        fProgressRow = ui->ListBox2->count() - 1;
    }
    ui->ListBox2->item(fProgressRow)->setText(text);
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
}

void TfrmSendFax::btnLoadBroadcastListClick()
{
    const QString fileName = GetOpenFileName(this, QStringLiteral("Open"),
                                             QStringLiteral("Text File (*.txt);;All Files (*)"));
    if (fileName.isEmpty())
        return;
    const QStringList lines = readTextFileLines(fileName);
    const QStringList added = fRecipients.LoadBroadcastList(lines, no_check_duplicates);
    ui->lstRecips->addItems(added);
    MessageDlg(this, QStringLiteral("Information"),
               QString::number(fRecipients.count()) +
                   QStringLiteral(" destination numbers successfuly loaded from your broadcast "
                                  "list."),
               MsgDlgType::Information);
}

void TfrmSendFax::btnDeleteNumberClick()
{
    const int row = ui->lstRecips->currentRow();
    if (row < 0 || !ui->lstRecips->currentItem()->isSelected())
        return;
    fRecipients.removeAt(row);
    delete ui->lstRecips->takeItem(row);
}

void TfrmSendFax::btnClearListClick()
{
    fRecipients.clear();
    ui->lstRecips->clear();
}

FaxOrder TfrmSendFax::Order() const
{
    FaxOrder order;
    order.sender = fSender;
    order.subject = ui->SubjectEdit->text();
    order.entries = fRecipients.entries();
    order.toName = ui->ToEdit->text();
    order.coverKind = fCoverPage.iWithCoverPage;
    order.coverNote = fCoverPage.sCVPageNote;
    order.saveContact = ui->cbSave->isChecked();
    return order;
}

void TfrmSendFax::SpeedButton1Click()
{
    if (fCoverPage.iWithCoverPage <= 0) {
        ShellOpen(fSubmission->imagePath());
        return;
    }
    // With a cover page the preview is the fax as the recipient gets it: the cover drawn and
    // converted as it will be sent, then the pages, in one file for the viewer.
    const QStringList &entries = fRecipients.entries();
    const QString toFax =
        entries.isEmpty() ? selectedCountryCode() + ui->PrefixEdit->text() + ui->NumberEdit->text()
                          : NumberPart(entries.constLast());
    ui->SpeedButton1->setEnabled(false);
    ShowStatus(PreparingPreviewText);
    fSubmission->preparePreview(Order(), toFax);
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
    TfrmSettings settings(this, &ConnectionCheckTest::make);
    settings.exec();
    getSettingsFromIni();
}

void TfrmSendFax::SendButtonClick()
{
    fCabinet.hideCabinet();
    const QString prefix = ui->PrefixEdit->text();
    const QString number = ui->NumberEdit->text();
    if (!AllCharsIn(prefix, Digits) || !AllCharsIn(number, Digits)) {
        warn(this, OnlyNumbersText, QStringLiteral("OnlyNumbers"));
        ui->PrefixEdit->clear();
        ui->NumberEdit->clear();
        return;
    }
    // A number typed but not yet added goes along, as it stood when Send was pressed.
    const QString typed = number.isEmpty()
                              ? QString()
                              : selectedCountryCode() + prefix + number + u'@' + ui->ToEdit->text();
    // The pages are counted off the UI thread; Send rests meanwhile, so a second click cannot
    // send the fax twice. A fax image that cannot be read stops here, Send usable again.
    setSendingControls(false);
    fTasks.run([imagePath = fSubmission->imagePath()] { return CountTiffPages(imagePath); },
               [this, typed](const Outcome<int> &pages) {
                   RunGuarded(this, [&] {
                       try {
                           if (!pages.ok())
                               throw VelquinError(pages.errorString());
                           sendCounted(pages.value(), typed);
                       } catch (...) {
                           setSendingControls(true);
                           throw;
                       }
                   });
               });
}

void TfrmSendFax::sendCounted(int pages, const QString &typed)
{
    fSubmission->setPageCount(pages);
    getSettingsFromIni();
    if (!typed.isEmpty())
        AddRecipient(typed);
    if (fRecipients.count() == 0) {
        setSendingControls(true);
        warn(this, EnterDestinationText, QStringLiteral("EnterDestination"));
        return;
    }
    if (!coverShowsEveryCharacter()) {
        setSendingControls(true);
        return;
    }
    // The login needs the password just read again, which the credential store gives later.
    UserSettings().readPassword(this, [this](const PasswordRead &read) {
        FaxOrder order = Order();
        order.sender.password = read.password;
        fProgressRow = -1;
        fSubmission->start(std::move(order));
    });
}

bool TfrmSendFax::coverShowsEveryCharacter()
{
    if (fCoverPage.iWithCoverPage <= 0)
        return true;
    const QStringList &entries = fRecipients.entries();
    const QList<CoverTextGap> gaps = CoverPageGaps(fSubmission->coverPageFields(
        Order(), entries.isEmpty() ? QString() : NumberPart(entries.constLast())));
    if (gaps.isEmpty())
        return true;
    QStringList lines;
    for (const CoverTextGap &gap : gaps) {
        QStringList characters;
        for (const char32_t c : gap.characters)
            characters << QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0')).toUpper();
        lines << GetLangMessage(CoverCannotShowText, QStringLiteral("CoverCannotShow"))
                     .arg(gap.field, characters.join(QStringLiteral(", ")));
    }
    lines << GetLangMessage(SendAnywayText, QStringLiteral("SendAnyway"));
    return MessageDlg(this, QStringLiteral("Confirm"), lines.join(u'\n'), MsgDlgType::Warning,
                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmSendFax::submissionFailed(const QString &message)
{
    // Nothing is recorded; the user may try again or close.
    setSendingControls(true);
    ShowException(this, VelquinError(message));
}

void TfrmSendFax::setSendingControls(bool enabled)
{
    // Close stays usable: while a fax is on its way it offers to stop it.
    ui->SendButton->setEnabled(enabled);
}

void TfrmSendFax::reject()
{
    // Close, Escape and the title bar's close all come here.
    if (fSubmission->isSending()) {
        if (MessageDlg(this, QStringLiteral("Confirm"),
                       GetLangMessage(StopSendingText, QStringLiteral("StopSending")),
                       MsgDlgType::Confirmation,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        // The submission may have ended while the question was open; a fax whose outcome was
        // settled is recorded by the cancel, and the dialog has closed then.
        fSubmission->cancel();
        if (!isVisible())
            return;
    }
    QDialog::reject();
}

void TfrmSendFax::done(int result)
{
    // A cover still being drawn goes nowhere, nor do pages still being counted, and the
    // previewed fax goes with the dialog; a viewer that has it open keeps what it read.
    fTasks.cancel();
    fSubmission->cancel();
    fSubmission->dropPreview();
    QDialog::done(result);
}
