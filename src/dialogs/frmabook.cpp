#include "frmabook.h"

#include "ui_frmabook.h"

#include "common/velquinerror.h"
#include "contacts/addressbookfile.h"
#include "contacts/contactimport.h"
#include "dialogs/contacttablemodel.h"
#include "dialogs/frmaddcontact.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/shellseams.h"
#include "dialogs/windowopening.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProgressDialog>

namespace {

const QString SavingText = QStringLiteral("Saving the address book...");

// The grid's rows of the book, sorted as the grid shows them.
ContactTableModel::Rows sortedRows(AddressBookFile &book)
{
    book.sort();
    return ContactTableModel::rowsOf(book.lines());
}

// Writes the book back sorted, without the line removed and with the line added at its end, and
// gives the grid's rows of it. Both may be absent: the file is left in sorted order either way.
ContactTableModel::Rows rewriteBook(const std::optional<QString> &removed,
                                    const std::optional<QString> &added)
{
    AddressBookFile book(AddressBookFileName());
    const auto lock = LockAddressBook(book.fileName());
    book.load();
    book.sort();
    if (removed)
        book.remove(*removed);
    if (added)
        book.append(*added);
    book.save();
    return added ? sortedRows(book) : ContactTableModel::rowsOf(book.lines());
}

} // namespace

TfrmABook::TfrmABook(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmABook>()), fContacts(new ContactTableModel(this))
{
    ui->setupUi(this);
    setModal(true);

    QTableView *grid = ui->StringGrid1;
    grid->setModel(fContacts);
    const int widths[] = {98, 97, 121, 93};
    for (int column = 0; column < 4; ++column)
        grid->setColumnWidth(column, widths[column]);
    // Rows are 16 pixels high unless the font needs more.
    grid->verticalHeader()->setDefaultSectionSize(std::max(16, fontMetrics().height() + 2));
    grid->verticalHeader()->setMinimumSectionSize(1);

    const auto guarded = [this](void (TfrmABook::*handler)()) {
        return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { StringGrid1Click(); });
    connect(grid, &QAbstractItemView::doubleClicked, this, guarded(&TfrmABook::RecipButtonClick));
    connect(ui->NewButton, &QPushButton::clicked, this, guarded(&TfrmABook::NewButtonClick));
    connect(ui->EditButton, &QPushButton::clicked, this, guarded(&TfrmABook::EditButtonClick));
    connect(ui->DeleteButton, &QPushButton::clicked, this, guarded(&TfrmABook::DeleteButtonClick));
    connect(ui->RecipButton, &QPushButton::clicked, this, guarded(&TfrmABook::RecipButtonClick));
    connect(ui->ImportButton, &QPushButton::clicked, this, guarded(&TfrmABook::ImportButtonClick));
    connect(ui->ExportButton, &QPushButton::clicked, this, guarded(&TfrmABook::ExportButtonClick));
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmABook::btnCloseClick);
    connect(new WindowOpening(this), &WindowOpening::opened, this, guarded(&TfrmABook::FormShow));

    FormCreate();
}

// A change or import still running when the program ends is waited for (BackgroundTasks), so
// the book is written whole or not at all.
TfrmABook::~TfrmABook() = default;

void TfrmABook::FormCreate()
{
    fContacts->showEmptyRow();
    selectRow(0);
}

void TfrmABook::FormShow()
{
    TranslateForm(this);
    okPressed = false;
    ui->StringGrid1->setFocus(Qt::OtherFocusReason);
    Refresh();
}

void TfrmABook::Refresh()
{
    // A job still running brings the grid its rows when it ends.
    if (fTasks.isBusy())
        return;
    runInBackground(Job::Read, QStringLiteral("Reading the address book..."), [] {
        BookWork done;
        AddressBookFile book(AddressBookFileName());
        // Without a file the grid keeps what it shows.
        if (QFileInfo::exists(book.fileName())) {
            book.load();
            done.rows = sortedRows(book);
        }
        return done;
    });
}

int TfrmABook::selectedRow() const
{
    const QModelIndex current = ui->StringGrid1->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TfrmABook::selectRow(int row)
{
    if (row >= 0 && row < fContacts->rowCount())
        ui->StringGrid1->selectRow(row);
}

void TfrmABook::StringGrid1Click()
{
    // A row without a contact can be neither edited, deleted nor handed back as a recipient, nor
    // can a row of a book still being read.
    const bool contact = !fTasks.isBusy() && !fContacts->contactAt(selectedRow()).isEmpty();
    ui->EditButton->setEnabled(contact);
    ui->DeleteButton->setEnabled(contact);
    ui->RecipButton->setEnabled(contact);
}

void TfrmABook::NewButtonClick()
{
    TfrmAddContact entry(this);
    entry.PrepareNew();
    entry.exec();
    if (!entry.okPressed) {
        Refresh();
        return;
    }
    runInBackground(Job::Change, SavingText, [contact = entry.enteredContact()] {
        AddressBookFile book = SaveAddressToFile(contact.firstName, contact.lastName,
                                                 contact.company, contact.faxNumber);
        BookWork done;
        done.rows = sortedRows(book);
        return done;
    });
}

void TfrmABook::EditButtonClick()
{
    const int row = selectedRow();
    if (fContacts->contactAt(row).isEmpty())
        return;
    TfrmAddContact entry(this);
    entry.PrepareEdit(fContacts->contactAt(row));
    entry.exec();

    std::optional<QString> replacement;
    if (entry.okPressed)
        replacement = WriteOneRow(entry.enteredContact());
    // Also when the edit was cancelled: the file is left in sorted order either way.
    std::optional<QString> replaced;
    if (replacement)
        replaced = fContacts->line(row);
    runInBackground(Job::Change, SavingText, [replaced, replacement] {
        BookWork done;
        done.rows = rewriteBook(replaced, replacement);
        return done;
    });
}

void TfrmABook::DeleteButtonClick()
{
    const int row = selectedRow();
    const Contact contact = fContacts->contactAt(row);
    if (contact.isEmpty())
        return;
    const auto answer =
        MessageDlg(this, QStringLiteral("Warning"),
                   QStringLiteral("Delete ") + contact.firstName + u' ' + contact.lastName + u'?',
                   MsgDlgType::Warning, QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) {
        Refresh();
        return;
    }
    runInBackground(Job::Change, SavingText, [line = fContacts->line(row)] {
        BookWork done;
        done.rows = rewriteBook(line, std::nullopt);
        return done;
    });
}

void TfrmABook::RecipButtonClick()
{
    const Contact contact = fContacts->contactAt(selectedRow());
    // A double click on a row shown while the book is read picks nothing.
    if (contact.isEmpty() || fTasks.isBusy())
        return;
    recipTo = RecipientOf(contact);
    okPressed = true;
    accept();
}

void TfrmABook::btnCloseClick()
{
    okPressed = false;
    reject();
}

void TfrmABook::reject()
{
    if (fTasks.isBusy()) {
        // A change, import or export ends first and says how it went; a read is dropped.
        if (fJob != Job::Read)
            return;
        endWork();
    }
    QDialog::reject();
}

void TfrmABook::ImportButtonClick()
{
    const QString fileName =
        GetOpenFileName(this, QStringLiteral("Import Contacts"),
                        QStringLiteral("Contacts (*.vcf *.csv);;vCard (*.vcf);;CSV (*.csv)"));
    if (fileName.isEmpty())
        return;
    runInBackground(Job::Transfer, QStringLiteral("Importing contacts..."), [fileName] {
        AddressBookFile book(AddressBookFileName());
        const ImportResult result = ImportContactsFile(fileName, book);
        BookWork done;
        done.message = result.report(20);
        if (result.imported > 0)
            done.rows = ContactTableModel::rowsOf(book.lines());
        return done;
    });
}

void TfrmABook::ExportButtonClick()
{
    const QString fileName =
        GetSaveFileName(this, QStringLiteral("Export Contacts"),
                        QStringLiteral("vCard (*.vcf);;CSV (*.csv)"), QStringLiteral("vcf"));
    if (fileName.isEmpty())
        return;
    runInBackground(Job::Transfer, QStringLiteral("Exporting contacts..."), [fileName] {
        const qsizetype count = ExportContactsFile(fileName, AddressBookFileName());
        BookWork done;
        done.message = QStringLiteral("%1 exported to \"%2\".").arg(count).arg(fileName);
        return done;
    });
}

void TfrmABook::runInBackground(Job job, const QString &what, std::function<BookWork()> work)
{
    fJob = job;
    fFocusBefore = focusWidget();
    setControlsEnabled(false);
    const bool read = job == Job::Read;
    fProgress = new QProgressDialog(what, read ? QStringLiteral("Cancel") : QString(), 0, 0, this);
    fProgress->setWindowModality(Qt::WindowModal);
    fProgress->setMinimumDuration(300);
    // A long read is given up by closing the dialog. Queued: the progress window goes with it.
    if (read)
        connect(fProgress, &QProgressDialog::canceled, this, &TfrmABook::reject,
                Qt::QueuedConnection);
    fTasks.run(std::move(work), [this](Outcome<BookWork> outcome) { backgroundFinished(outcome); });
}

void TfrmABook::backgroundFinished(Outcome<BookWork> &outcome)
{
    BookWork done;
    if (outcome.ok()) {
        done = std::move(outcome.value());
    } else {
        done.failed = true;
        done.message = outcome.outOfMemory() ? QStringLiteral("Not enough memory for the contacts.")
                                             : outcome.errorString();
    }
    const Job job = fJob;
    endWork();
    if (done.rows) {
        const int row = selectedRow();
        fContacts->setRows(std::move(*done.rows));
        selectRow(std::min(std::max(row, 0), fContacts->rowCount() - 1));
    }
    StringGrid1Click();
    if (done.message.isEmpty())
        return;
    if (done.failed && job != Job::Transfer)
        ShowException(this, VelquinError(done.message));
    else
        MessageDlg(this, done.failed ? QStringLiteral("Error") : QStringLiteral("Address Book"),
                   done.message, done.failed ? MsgDlgType::Error : MsgDlgType::Information,
                   QMessageBox::Ok);
}

void TfrmABook::endWork()
{
    delete fProgress;
    // Its result, if it still comes, is not wanted any more.
    fTasks.cancel();
    setControlsEnabled(true);
    if (fFocusBefore)
        fFocusBefore->setFocus();
    StringGrid1Click();
}

void TfrmABook::setControlsEnabled(bool enabled)
{
    // While the book is read, the grid can be looked through and the dialog closed.
    const bool reading = !enabled && fJob == Job::Read;
    ui->StringGrid1->setEnabled(enabled || reading);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setEnabled(enabled || (reading && button == ui->btnClose));
}

std::optional<QString> PickFromAddressBook(QWidget *parent)
{
    TfrmABook book(parent);
    book.exec();
    if (!book.okPressed || book.recipTo.isEmpty())
        return std::nullopt;
    return book.recipTo;
}
