#include "frmabook.h"

#include "ui_frmabook.h"

#include "common/addressbookfile.h"
#include "common/contactimport.h"
#include "common/velquinerror.h"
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
#include <QtConcurrent/QtConcurrentRun>

#include <new>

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
    connect(&fWork, &QFutureWatcher<BookWork>::finished, this, &TfrmABook::backgroundFinished);
    connect(new WindowOpening(this), &WindowOpening::opened, this, guarded(&TfrmABook::FormShow));

    FormCreate();
}

TfrmABook::~TfrmABook()
{
    // Only when the program ends under a running import: the book is written whole or not at all.
    fWork.waitForFinished();
}

void TfrmABook::FormCreate()
{
    fContacts->ShowEmptyRow();
    selectRow(0);
}

void TfrmABook::FormShow()
{
    TranslateForm(this);
    okPressed = false;
    Refresh();
    ui->StringGrid1->setFocus(Qt::OtherFocusReason);
}

void TfrmABook::Refresh()
{
    // Without a file the grid keeps what it shows.
    const QString fileName = AddressBookFileName();
    if (QFileInfo::exists(fileName)) {
        AddressBookFile book(fileName);
        book.Load();
        book.Sort();
        const int row = selectedRow();
        fContacts->SetLines(book.Lines());
        selectRow(std::min(std::max(row, 0), fContacts->rowCount() - 1));
    }
    StringGrid1Click();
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
    // A row without a contact can be neither edited, deleted nor handed back as a recipient.
    const bool contact = !fContacts->ContactAt(selectedRow()).isEmpty();
    ui->EditButton->setEnabled(contact);
    ui->DeleteButton->setEnabled(contact);
    ui->RecipButton->setEnabled(contact);
}

void TfrmABook::NewButtonClick()
{
    TfrmAddContact entry(this);
    entry.PrepareNew();
    entry.exec();
    if (entry.okPressed) {
        const Contact &contact = entry.enteredContact();
        SaveAddressToFile(contact.FirstName, contact.LastName, contact.Company, contact.FaxNumber);
    }
    Refresh();
}

void TfrmABook::EditButtonClick()
{
    const int row = selectedRow();
    if (fContacts->ContactAt(row).isEmpty())
        return;
    TfrmAddContact entry(this);
    entry.PrepareEdit(fContacts->ContactAt(row));
    entry.exec();

    AddressBookFile book(AddressBookFileName());
    book.Load();
    book.Sort();
    if (entry.okPressed) {
        book.Remove(fContacts->Line(row));
        book.Append(WriteOneRow(entry.enteredContact()));
    }
    // Also when the edit was cancelled: the file is left in sorted order either way.
    book.Save();
    Refresh();
}

void TfrmABook::DeleteButtonClick()
{
    const int row = selectedRow();
    const Contact contact = fContacts->ContactAt(row);
    if (contact.isEmpty())
        return;
    const auto answer =
        MessageDlg(this, QStringLiteral("Warning"),
                   QStringLiteral("Delete ") + contact.FirstName + u' ' + contact.LastName + u'?',
                   MsgDlgType::Warning, QMessageBox::Ok | QMessageBox::Cancel);
    if (answer == QMessageBox::Ok) {
        AddressBookFile book(AddressBookFileName());
        book.Load();
        book.Sort();
        book.Remove(fContacts->Line(row));
        book.Save();
    }
    Refresh();
}

void TfrmABook::RecipButtonClick()
{
    const Contact contact = fContacts->ContactAt(selectedRow());
    if (contact.isEmpty())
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
    // The dialog stays until its import or export has ended and said how it went.
    if (!fWork.isRunning())
        QDialog::reject();
}

void TfrmABook::ImportButtonClick()
{
    const QString fileName =
        GetOpenFileName(this, QStringLiteral("Import Contacts"),
                        QStringLiteral("Contacts (*.vcf *.csv);;vCard (*.vcf);;CSV (*.csv)"));
    if (fileName.isEmpty())
        return;
    runInBackground(QStringLiteral("Importing contacts..."), [fileName] {
        AddressBookFile book(AddressBookFileName());
        const ImportResult result = ImportContactsFile(fileName, book);
        BookWork done;
        done.message = result.Report(20);
        if (result.imported > 0)
            done.rows = ContactTableModel::RowsOf(book.Lines());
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
    runInBackground(QStringLiteral("Exporting contacts..."), [fileName] {
        const qsizetype count = ExportContactsFile(fileName, AddressBookFileName());
        BookWork done;
        done.message = QStringLiteral("%1 exported to \"%2\".").arg(count).arg(fileName);
        return done;
    });
}

void TfrmABook::runInBackground(const QString &what, std::function<BookWork()> work)
{
    fFocusBefore = focusWidget();
    setControlsEnabled(false);
    fProgress = new QProgressDialog(what, QString(), 0, 0, this);
    fProgress->setWindowModality(Qt::WindowModal);
    fProgress->setMinimumDuration(300);
    fWork.setFuture(QtConcurrent::run([work = std::move(work)] {
        try {
            return work();
        } catch (const VelquinError &error) {
            return BookWork{error.Message(), true, std::nullopt};
        } catch (const std::bad_alloc &) {
            return BookWork{QStringLiteral("Not enough memory for the contacts."), true,
                            std::nullopt};
        }
    }));
}

void TfrmABook::backgroundFinished()
{
    delete fProgress;
    // A copy that shares the rows with the finished work's result.
    BookWork done = fWork.result();
    setControlsEnabled(true);
    if (fFocusBefore)
        fFocusBefore->setFocus();
    if (done.rows) {
        const int row = selectedRow();
        fContacts->SetRows(std::move(*done.rows));
        selectRow(std::min(std::max(row, 0), fContacts->rowCount() - 1));
    }
    StringGrid1Click();
    MessageDlg(this, done.failed ? QStringLiteral("Error") : QStringLiteral("Address Book"),
               done.message, done.failed ? MsgDlgType::Error : MsgDlgType::Information,
               QMessageBox::Ok);
}

void TfrmABook::setControlsEnabled(bool enabled)
{
    ui->StringGrid1->setEnabled(enabled);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setEnabled(enabled);
}

std::optional<QString> PickFromAddressBook(QWidget *parent)
{
    TfrmABook book(parent);
    book.exec();
    if (!book.okPressed || book.recipTo.isEmpty())
        return std::nullopt;
    return book.recipTo;
}
