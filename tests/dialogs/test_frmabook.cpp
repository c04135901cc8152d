/*
 * Drives the address book dialog TfrmABook through its buttons, its grid and the TfrmAddContact
 * dialog it opens, and checks both the grid and the book file on disk. The fixture builds the
 * program folders in a temporary directory, writes a country list, and opens the dialog with a
 * fatal QAbstractItemModelTester on the grid's model. Reads and changes finish through the event
 * loop, so tests call settle(), which waits for NewButton to come back enabled, before they look
 * at rows or the file. File dialogs are replaced through ShellSeams, and message boxes are
 * recorded and answered by TestSupport::MessageBoxes.
 */
#include "common/folders.h"
#include "contacts/addressbookfile.h"
#include "dialogs/frmabook.h"
#include "dialogs/frmaddcontact.h"
#include "dialogs/shellseams.h"
#include "messageboxes.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>

#include <functional>

using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;

class FrmABookTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(path(QStringLiteral("program")));
        // The startup steps alone leave a book holding one sample contact, "Test Number", which
        // the first test reads without writing a book of its own.
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        Folders::checkDataFolders();
        // The contact dialog composes new numbers from this country list; its first entry gives
        // the code 1 used in the New test.
        writeFile(path(QStringLiteral("program/cprefix.txt")),
                  "United States - 1\r\nOther - OTHER\r\n");
    }
    void TearDown() override
    {
        // Resets both file dialog seams to empty so the next test does not inherit a stub set
        // here.
        ShellSeams::setOpenFileName({});
        ShellSeams::setSaveFileName({});
        // The tester goes before the dialog, because it watches the model of that dialog's grid.
        m_tester.reset();
        m_form.reset();
    }

    // Each book line holds first name, last name, company and fax number, separated by "$@#" and
    // ended by CRLF.
    void writeBook(const QByteArray &lines) { writeFile(AddressBookFileName(), lines); }
    QByteArray book() const { return readFile(AddressBookFileName()); }

    // Opens the dialog and waits for the book's rows.
    void open()
    {
        openReading();
        settle();
    }
    // Opens the dialog; the book is still being read when it returns, since its rows come
    // through the event loop.
    void openReading()
    {
        m_form = std::make_unique<TfrmABook>();
        // In Fatal mode the test aborts as soon as the grid's model breaks a model rule while its
        // rows are replaced after a read or a change.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            grid()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_form->show();
    }
    // Waits until the dialog's work (the read at opening, a command's change) has ended.
    void settle()
    {
        // NewButton is disabled while a read or a command runs, as the tests below show, so its
        // return marks the end of that work.
        ASSERT_TRUE(waitFor([this] { return button("NewButton")->isEnabled(); }));
    }
    QTableView *grid() const
    {
        return m_form->findChild<QTableView *>(QStringLiteral("StringGrid1"));
    }
    QPushButton *button(const char *name) const
    {
        return m_form->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QString cell(int row, int column) const
    {
        return grid()->model()->index(row, column).data().toString();
    }
    QStringList column(int c) const
    {
        QStringList cells;
        for (int row = 0; row < grid()->model()->rowCount(); ++row)
            cells.append(cell(row, c));
        return cells;
    }
    void select(int row) { grid()->selectRow(row); }

    // Clicks the button and, once the contact dialog it opens is up, hands it to fill.
    void withContactDialog(const char *buttonName, std::function<void(TfrmAddContact &)> fill)
    {
        bool seen = false;
        // click() blocks inside the contact dialog's exec(). This zero timer, tied to m_form,
        // fires within that modal loop while the new dialog is the active modal widget.
        QTimer::singleShot(0, m_form.get(), [&] {
            auto *entry = qobject_cast<TfrmAddContact *>(QApplication::activeModalWidget());
            ASSERT_NE(entry, nullptr);
            seen = true;
            fill(*entry);
        });
        button(buttonName)->click();
        // If no dialog opened, click() returns before the timer has run, and seen is still false.
        EXPECT_TRUE(seen);
    }
    static void setText(TfrmAddContact &entry, const char *name, const QString &text)
    {
        entry.findChild<QLineEdit *>(QString::fromLatin1(name))->setText(text);
    }
    static void click(QWidget &dialog, const char *name)
    {
        dialog.findChild<QPushButton *>(QString::fromLatin1(name))->click();
    }

    // Declared before the dialogs, so it is destroyed after them and records every box they show.
    TestSupport::MessageBoxes m_boxes;
    std::unique_ptr<TfrmABook> m_form;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(FrmABookTest, TheSampleContactIsShownAndHandedBack)
{
    open();
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Address Book"));
    const QHeaderView *header = grid()->horizontalHeader();
    const QStringList headings = {QStringLiteral("First Name"), QStringLiteral("Last Name"),
                                  QStringLiteral("Company"), QStringLiteral("Fax #")};
    const int widths[] = {98, 97, 121, 93};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(grid()->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
        EXPECT_EQ(header->sectionSize(c), widths[c]);
    }
    ASSERT_EQ(grid()->model()->rowCount(), 1);
    EXPECT_EQ(column(0), QStringList{QStringLiteral("Test")});
    EXPECT_EQ(cell(0, 1), QStringLiteral("Number"));
    EXPECT_EQ(cell(0, 2), QString());
    EXPECT_EQ(cell(0, 3), QStringLiteral("15550100123"));
    EXPECT_FALSE(m_form->okPressed);

    button("RecipButton")->click();
    EXPECT_TRUE(m_form->okPressed);
    // recipTo is the fax number, "@", then the first and last names joined by a blank.
    EXPECT_EQ(m_form->recipTo, QStringLiteral("15550100123@Test Number"));
    EXPECT_EQ(m_form->result(), QDialog::Accepted);
}

TEST_F(FrmABookTest, ContactsAreSortedWithoutRegardToCase)
{
    // With 1500 digits the grid shows only the first 1000, checked below.
    const QByteArray longNumber(1500, '9');
    // The lower-case "bob" sorts between "Carol" and "Dan" only when case is ignored.
    writeBook("Carol$@#King$@#$@#3\r\nbob$@#$@#Acme$@#2\r\nDan$@#$@#$@#" + longNumber + "\r\n");
    open();
    EXPECT_EQ(column(0),
              QStringList({QStringLiteral("bob"), QStringLiteral("Carol"), QStringLiteral("Dan")}));
    EXPECT_EQ(cell(2, 3), QString(1000, u'9'));

    // Double click picks; a contact without a last name ends in a blank.
    select(0);
    // A double click on any cell of the selected row picks that contact, as RecipButton does.
    Q_EMIT grid()->doubleClicked(grid()->model()->index(0, 1));
    EXPECT_TRUE(m_form->okPressed);
    EXPECT_EQ(m_form->recipTo, QStringLiteral("2@bob "));
    // Showing the dialog again resets okPressed.
    m_form->show();
    EXPECT_FALSE(m_form->okPressed);
    button("btnClose")->click();
    EXPECT_FALSE(m_form->okPressed);
}

TEST_F(FrmABookTest, ARowWithoutAContactCanBeNeitherEditedDeletedNorPicked)
{
    // With no book file the grid keeps its single empty design row.
    QFile::remove(AddressBookFileName());
    open();
    // No file: the single empty row of the grid's design.
    ASSERT_EQ(grid()->model()->rowCount(), 1);
    select(0);
    for (const char *name : {"EditButton", "DeleteButton", "RecipButton"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    Q_EMIT grid()->doubleClicked(grid()->model()->index(0, 0));
    EXPECT_FALSE(m_form->okPressed);
    EXPECT_TRUE(m_form->recipTo.isEmpty());
    EXPECT_TRUE(m_form->isVisible());

    m_tester.reset();
    m_form.reset();
    // A line of four empty fields gives an empty first name, which sorts before "bob".
    writeBook("$@#$@#$@#\r\nbob$@#$@#$@#2\r\n");
    open();
    ASSERT_EQ(column(0), QStringList({QString(), QStringLiteral("bob")}));
    select(1);
    EXPECT_TRUE(button("EditButton")->isEnabled());
    select(0);
    for (const char *name : {"EditButton", "DeleteButton", "RecipButton"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    select(1);
    for (const char *name : {"EditButton", "DeleteButton", "RecipButton"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;

    // An address file without a line: no row at all, nothing to act on.
    m_tester.reset();
    m_form.reset();
    // An empty file, unlike a missing one, leaves the grid with no rows.
    writeBook("");
    open();
    EXPECT_EQ(grid()->model()->rowCount(), 0);
    EXPECT_FALSE(button("RecipButton")->isEnabled());
}

TEST_F(FrmABookTest, NewAppendsAndTheNextEditSortsEvenWhenCancelled)
{
    // The two lines start out of order, so the rewrite below can show its sorting.
    writeBook("zed$@#$@#$@#9\r\nAnn$@#$@#$@#1\r\n");
    open();
    withContactDialog("NewButton", [](TfrmAddContact &entry) {
        EXPECT_EQ(entry.windowTitle(), QStringLiteral("Add New Contact"));
        setText(entry, "FirstNameEdit", QStringLiteral("bob"));
        setText(entry, "ACodeEdit", QStringLiteral("206"));
        setText(entry, "NumberEdit", QStringLiteral("555 0100"));
        // The first country gives 1, then 206, then "555 0100" without its blank, so 12065550100.
        click(entry, "btnOK");
    });
    settle();
    // A new contact is appended after the existing lines, which keep their order; only the grid is
    // sorted.
    EXPECT_EQ(book(), "zed$@#$@#$@#9\r\nAnn$@#$@#$@#1\r\nbob$@#$@#$@#12065550100\r\n");
    EXPECT_EQ(column(0),
              QStringList({QStringLiteral("Ann"), QStringLiteral("bob"), QStringLiteral("zed")}));

    select(1);
    withContactDialog("EditButton", [](TfrmAddContact &entry) {
        EXPECT_EQ(entry.windowTitle(), QStringLiteral("Edit Contact"));
        EXPECT_EQ(entry.findChild<QLineEdit *>(QStringLiteral("NumberEdit"))->text(),
                  QStringLiteral("12065550100"));
        click(entry, "btnCancel");
    });
    settle();
    // Cancelled, the edit still rewrites the file in the grid's sorted order.
    EXPECT_EQ(book(), "Ann$@#$@#$@#1\r\nbob$@#$@#$@#12065550100\r\nzed$@#$@#$@#9\r\n");
}

TEST_F(FrmABookTest, EditReplacesExactlyTheSelectedContact)
{
    writeBook("Ann$@#$@#$@#1\r\nbob$@#$@#$@#2\r\nbob$@#$@#$@#2\r\nCy$@#$@#$@#3\r\n");
    open();
    // In the sorted grid, row 2 is the second of the two identical "bob" rows.
    select(2);
    withContactDialog("EditButton", [](TfrmAddContact &entry) {
        setText(entry, "LastNameEdit", QStringLiteral("Smith"));
        setText(entry, "NumberEdit", QStringLiteral("22 22"));
        click(entry, "btnOK");
    });
    settle();
    // Only one "bob" line is replaced, and the edited contact goes last. "22 22" is stored as
    // 2222.
    EXPECT_EQ(book(),
              "Ann$@#$@#$@#1\r\nbob$@#$@#$@#2\r\nCy$@#$@#$@#3\r\nbob$@#Smith$@#$@#2222\r\n");
    EXPECT_EQ(column(1), QStringList({QString(), QString(), QStringLiteral("Smith"), QString()}));
}

TEST_F(FrmABookTest, DeleteAsksWithTheNamesAndRemovesExactlyThatLine)
{
    const QString longName(300, u'x');
    // A 300-character last name tests that the question quotes the name whole.
    writeBook("Carol$@#King$@#$@#3\r\nbob$@#" + longName.toLatin1() +
              "$@#$@#2\r\nAnn$@#Lee$@#$@#1\r\n");
    open();
    select(1);
    // The first answer is Cancel, so nothing is removed and the grid keeps three rows.
    m_boxes.answerWith(QMessageBox::Cancel);
    button("DeleteButton")->click();
    settle();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("Delete bob ") + longName + u'?');
    EXPECT_EQ(m_boxes.asked[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(grid()->model()->rowCount(), 3);

    m_boxes.answerWith(QMessageBox::Ok);
    // Answered with Ok, the delete runs without a settle(), so the buttons can be checked while it
    // writes.
    button("DeleteButton")->click();
    // Until the book is written, nothing else can be started or closed.
    for (const char *name : {"NewButton", "DeleteButton", "btnClose"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    // Both the Close button and reject() are ignored during the write, and the dialog stays
    // visible.
    button("btnClose")->click();
    m_form->reject();
    EXPECT_TRUE(m_form->isVisible());
    settle();
    // The book is written back sorted, without the "bob" line.
    EXPECT_EQ(book(), "Ann$@#Lee$@#$@#1\r\nCarol$@#King$@#$@#3\r\n");
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Ann"), QStringLiteral("Carol")}));
    // Both entries are the two delete questions; the successful write shows no box.
    EXPECT_EQ(m_boxes.asked.size(), 2);
    // After the write, focus returns to the grid.
    EXPECT_EQ(m_form->focusWidget(), grid());
}

TEST_F(FrmABookTest, AChangeThatCannotBeMadeSaysWhyAndLeavesTheGrid)
{
    writeBook("Ann$@#$@#$@#1\r\nbob$@#$@#$@#2\r\n");
    open();
    // The book has become a folder since it was read.
    ASSERT_TRUE(QFile::remove(AddressBookFileName()));
    ASSERT_TRUE(QDir().mkdir(AddressBookFileName()));
    select(1);
    m_boxes.answerWith(QMessageBox::Ok);
    button("DeleteButton")->click();
    settle();
    // The first box is the delete question; the second is the error from the failed write.
    ASSERT_EQ(m_boxes.asked.size(), 2);
    EXPECT_EQ(m_boxes.asked[1].type, MsgDlgType::Error);
    EXPECT_TRUE(m_boxes.asked[1].text.startsWith(QStringLiteral("Cannot open the address book")))
        << m_boxes.asked[1].text.toStdString();
    // After the failure the grid still shows both contacts, and Delete stays usable.
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Ann"), QStringLiteral("bob")}));
    EXPECT_TRUE(button("DeleteButton")->isEnabled());
}

TEST_F(FrmABookTest, WhileTheBookIsReadOnlyTheGridAndCloseWorkAndClosingLeavesTheRead)
{
    QByteArray lines;
    // 5000 lines, so the rows are still arriving when openReading() returns.
    for (int i = 0; i < 5000; ++i)
        lines += "Name" + QByteArray::number(i) + "$@#$@#$@#" + QByteArray::number(i) + "\r\n";
    writeBook(lines);
    const auto onlyGridAndClose = [this] {
        EXPECT_EQ(m_form->focusWidget(), grid());
        EXPECT_TRUE(grid()->isEnabled());
        EXPECT_TRUE(button("btnClose")->isEnabled());
        for (const char *name : {"NewButton", "EditButton", "DeleteButton", "RecipButton",
                                 "ImportButton", "ExportButton"})
            EXPECT_FALSE(button(name)->isEnabled()) << name;
    };
    openReading();
    onlyGridAndClose();
    // Until the read delivers rows, the grid shows only its empty design row.
    EXPECT_EQ(grid()->model()->rowCount(), 1); // the empty row until the rows come
    button("btnClose")->click();
    EXPECT_FALSE(m_form->isVisible());
    // Closing during the read works and counts as a rejection.
    EXPECT_EQ(m_form->result(), QDialog::Rejected);

    // Opened again, the book is read afresh, and the rows of the last opening pick nothing.
    m_form->show();
    settle();
    ASSERT_EQ(grid()->model()->rowCount(), 5000);
    EXPECT_EQ(m_form->focusWidget(), grid());
    // After a full read, the first row is current and a contact can be picked.
    EXPECT_EQ(grid()->currentIndex().row(), 0);
    EXPECT_TRUE(button("RecipButton")->isEnabled());
    button("btnClose")->click();
    m_form->show();
    onlyGridAndClose();
    // The grid still shows the earlier opening's rows while the new read runs; a double click on
    // them picks nothing.
    Q_EMIT grid()->doubleClicked(grid()->model()->index(0, 0));
    EXPECT_FALSE(m_form->okPressed);
    EXPECT_TRUE(m_form->isVisible());

    // Gone in the middle of a read: the read ends on its own, its rows unwanted.
    m_tester.reset();
    m_form.reset();
    // Waiting for the global pool and then running queued events lets a read that outlived the
    // dialog finish; no box may come of it.
    QThreadPool::globalInstance()->waitForDone();
    TestSupport::runQueued();
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

TEST_F(FrmABookTest, ATranslatedButtonKeepsTheHeadingsInEnglish)
{
    // Only the key named with the form, "frmABook.NewButton.Caption", is applied; the bare
    // "NewButton.Caption" is not.
    writeFile(path(QStringLiteral("program/translation.ini")),
              "[frmABook]\r\nfrmABook.NewButton.Caption=&Nouveau\r\nNewButton.Caption=Wrong\r\n");
    open();
    EXPECT_EQ(button("NewButton")->text(), QStringLiteral("&Nouveau"));
    EXPECT_EQ(grid()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("First Name"));
}

TEST_F(FrmABookTest, ImportAndExportRunAndSayHowTheyWent)
{
    const QString cards = path(QStringLiteral("cards.vcf"));
    // The second card's family name contains "$@#", so it cannot be stored and is skipped.
    writeFile(cards, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=FAX:+1 555 0100\r\n"
                     "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Bad$@#;Bo;;;\r\n"
                     "TEL;TYPE=FAX:1\r\nEND:VCARD\r\n");
    QString openFilter;
    // The stub records the filter the import passes and returns the card file.
    ShellSeams::setOpenFileName([&](const QString &, const QString &filter) {
        openFilter = filter;
        return cards;
    });
    open();
    button("ImportButton")->click();
    // Until the import has ended, nothing else can be started or closed.
    EXPECT_FALSE(button("ExportButton")->isEnabled());
    EXPECT_FALSE(button("btnClose")->isEnabled());
    // The import's summary box marks its end.
    ASSERT_TRUE(waitFor([this] { return !m_boxes.asked.isEmpty(); }));
    EXPECT_TRUE(openFilter.contains(QStringLiteral("*.vcf")));
    EXPECT_TRUE(openFilter.contains(QStringLiteral("*.csv")));
    const QString text = m_boxes.asked[0].text;
    // The skipped card is named by its index, then its given and family names.
    EXPECT_TRUE(text.startsWith(QStringLiteral("1 imported, 1 skipped\ncard 2 (Bo Bad$@#): ")))
        << text.toStdString();
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Ann"), QStringLiteral("Test")}));
    // "+1 555 0100" is stored as 15550100, without the plus sign or blanks; the imported Ann sorts
    // before the sample contact.
    EXPECT_EQ(cell(0, 3), QStringLiteral("15550100"));
    for (const char *name : {"NewButton", "EditButton", "ImportButton", "ExportButton", "btnClose"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    EXPECT_TRUE(grid()->isEnabled());

    const QString table = path(QStringLiteral("out.csv"));
    // The save seam returns the CSV path, so no dialog appears.
    ShellSeams::setSaveFileName(
        [&](const QString &, const QString &, const QString &) { return table; });
    button("ExportButton")->click();
    ASSERT_TRUE(waitFor([this] { return m_boxes.asked.size() == 2; }));
    EXPECT_EQ(m_boxes.asked[1].text, QStringLiteral("2 exported to \"%1\".").arg(table));
    // The header row comes first, then one line for each contact in grid order.
    EXPECT_EQ(readFile(table), "\xEF\xBB\xBF"
                               "First Name,Last Name,Company,Fax Number\r\n"
                               "Ann,Lee,,15550100\r\nTest,Number,,15550100123\r\n");

    // A cancelled file dialog does nothing; a file of no known kind is an error.
    ShellSeams::setOpenFileName([](const QString &, const QString &) { return QString(); });
    button("ImportButton")->click();
    // Queued events are run so that any reply to the cancel would show up; none does, and Import
    // is enabled again.
    TestSupport::runQueued();
    EXPECT_EQ(m_boxes.asked.size(), 2);
    EXPECT_TRUE(button("ImportButton")->isEnabled());
    ShellSeams::setOpenFileName(
        [this](const QString &, const QString &) { return path(QStringLiteral("notes.txt")); });
    button("ImportButton")->click();
    ASSERT_TRUE(waitFor([this] { return m_boxes.asked.size() == 3; }));
    EXPECT_EQ(m_boxes.asked[2].type, MsgDlgType::Error);
    EXPECT_TRUE(m_boxes.asked[2].text.contains(QStringLiteral("(.vcf)")));
}
