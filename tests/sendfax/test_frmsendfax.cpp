/*
 * Drives the Send Fax dialog (TfrmSendFax) through its widgets, found by object name. The tests
 * cover entering and loading recipients, checks before sending, sending to a simulated fax
 * service, recording the sent fax, resending a registered fax, cover pages and previews, and the
 * settings dialog's connection test. The fixture writes a country prefix list, the user's settings
 * and a stored password, then builds the dialog for a printed image named by Key. It uses a
 * RecordingCabinet to catch saved rows and MessageBoxes to catch every message shown, in m_asked.
 * FaxSimServer runs the service in-process and FaxSimProcess runs it as a separate process with
 * TLS and credentials. pointAt or pointAtSim must write the connection settings before the dialog
 * sends.
 */
#include "common/folders.h"
#include "dialogs/frmabook.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/frmsettings.h"
#include "dialogs/messagedlg.h"
#include "dialogs/shellseams.h"
#include "dialogs/textoncvfrm.h"
#include "faxfixture.h"
#include "faxsimprocess.h"
#include "faxsimserver.h"
#include "foldersandstore.h"
#include "messageboxes.h"
#include "platform/codepage.h"
#include "sendfax/connectionchecktest.h"
#include "sendfax/frmsendfax.h"
#include "sendfaxfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using SendFaxFixture::RecordingCabinet;
using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;

namespace {

// The printed fax's correlation key. A sent fax is recorded under it, as the typed-number test
// checks.
const QString Key = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

} // namespace

class SendFaxTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        // The data folders must exist before params.ini is written into DataDir.
        Folders::checkDataFolders();
        // Three countries fill CountryCB. "Other" adds no digits, and "Some Islands" adds 1684
        // (its spaces dropped), as AddRecipient's test shows.
        writeFile(path(QStringLiteral("program/cprefix.txt")),
                  "United States - 1\r\nOther - OTHER\r\nSome Islands - 1 684\r\n");
        writeFile(Folders::DataDir() + QStringLiteral("params.ini"),
                  "[SETT]\r\nUSERNAME=anna\r\nNAME=Anna Example\r\n");
        // The stored password for user anna is the one the process simulator is started to
        // require.
        m_store->entries.insert(QStringLiteral("anna"), QStringLiteral("secret"));
    }
    void TearDown() override
    {
        // The dialog is destroyed before the seams are reset and the base tear-down runs, so
        // nothing of it outlives them.
        m_dialog.reset();
        ShellSeams::setOpenFileName({});
        ShellSeams::setShellOpen({});
        FoldersAndStoreTest::TearDown();
    }

    void pointAtSim(const FaxSimProcess &sim, bool tls = false)
    {
        // The simulator is on 127.0.0.1. With tls the client uses the SSL port and the simulator's
        // CA file, which the simulator reports as transport "tls".
        QByteArray ini =
            "[COMM]\r\nSERVERIP=127.0.0.1\r\nPORT=" + QByteArray::number(sim.plainPort()) +
            "\r\nSSLPORT=" + QByteArray::number(sim.sslPort()) + "\r\nSSL=" + (tls ? "1" : "0") +
            "\r\nCAFILE=" + sim.caFile().toUtf8() + "\r\n";
        writeFile(path(QStringLiteral("program/ini/params.ini")), ini);
    }

    void pointAt(const FaxSimServer &server)
    {
        SendFaxFixture::pointAtPlainPort(path(QStringLiteral("program")), server.port());
    }

    // A converted fax image of the given number of pages, named by the key.
    QString faxImage(int pages, const QString &key, int height = 300, int percentBlack = 2)
    {
        return SendFaxFixture::writeFaxImage(path(QStringLiteral("printed.tif")), pages, key,
                                             height, percentBlack);
    }

    TfrmSendFax &openDialog(int pages = 2, int height = 300, int percentBlack = 2,
                            TfrmSendFax::Collaborators collaborators = {})
    {
        // Replacing m_dialog destroys any earlier dialog, so a test can open a fresh one halfway
        // through.
        m_dialog = std::make_unique<TfrmSendFax>(
            nullptr, m_cabinet, m_cover,
            FaxToSend::printJob(faxImage(pages, Key, height, percentBlack), Key),
            std::move(collaborators));
        m_dialog->show();
        return *m_dialog;
    }
    TfrmSendFax &openDialogWithComposer(int pages, FaxSubmission::CoverPageComposer composer)
    {
        TfrmSendFax::Collaborators collaborators;
        // The composer stands in for the cover page drawing and receives the fields and cover kind
        // the dialog passes.
        collaborators.coverComposer = std::move(composer);
        return openDialog(pages, 300, 2, std::move(collaborators));
    }

    // A Send Fax dialog that sends the fax of oldKey again, not shown yet.
    TfrmSendFax &prepareResend(const QString &oldKey)
    {
        m_dialog =
            std::make_unique<TfrmSendFax>(nullptr, m_cabinet, m_cover, FaxToSend::resendOf(oldKey));
        return *m_dialog;
    }
    // The reference points into the dialog's submission, so it is good only while m_dialog holds
    // that dialog.
    const QString &imagePath() const { return m_dialog->Submission().imagePath(); }

    template <typename T> T *child(const char *name) const
    {
        // This returns null when no child of that type has the name.
        return m_dialog->findChild<T *>(QString::fromLatin1(name));
    }
    QStringList listed(const char *name) const
    {
        QStringList lines;
        const auto *list = child<QListWidget>(name);
        for (int i = 0; i < list->count(); ++i)
            lines.append(list->item(i)->text());
        return lines;
    }
    void type(const char *name, const QString &text) { child<QLineEdit>(name)->setText(text); }

    RecordingCabinet m_cabinet;
    TTextOnCVFrm m_noteForm;
    // m_noteForm is declared before m_cover, so it exists when the cover form takes it.
    TFrmCVPage m_cover{m_noteForm};
    std::unique_ptr<TfrmSendFax> m_dialog;
    TestSupport::MessageBoxes m_boxes;
    // m_boxes is declared before this reference, so the reference binds to a constructed list.
    QList<MessageRequest> &m_asked = m_boxes.asked;
};

TEST_F(SendFaxTest, OpensReadyForTypingWithTheCountryList)
{
    TfrmSendFax &dialog = openDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velquin"));
    EXPECT_EQ(dialog.size(), QSize(455, 331));
    // The test also accepts a run in which no widget has focus at all.
    EXPECT_TRUE(child<QLineEdit>("ToEdit")->hasFocus() || QApplication::focusWidget() == nullptr);
    EXPECT_EQ(child<QComboBox>("CountryCB")->count(), 3);
    EXPECT_EQ(child<QComboBox>("CountryCB")->currentText(), QStringLiteral("United States - 1"));
    // Add stays disabled until NumberEdit holds text.
    EXPECT_FALSE(child<QPushButton>("AddButton")->isEnabled());
    type("NumberEdit", QStringLiteral("1"));
    EXPECT_TRUE(child<QPushButton>("AddButton")->isEnabled());

    // Name, then the fields below it in the order they are shown.
    QWidget *focus = child<QLineEdit>("ToEdit");
    QStringList order;
    // Each step skips widgets that take no focus, so the eight names follow the order in which Tab
    // visits fields.
    for (int i = 0; i < 8; ++i) {
        order.append(focus->objectName());
        focus = focus->nextInFocusChain();
        while (focus->focusPolicy() == Qt::NoFocus)
            focus = focus->nextInFocusChain();
    }
    EXPECT_EQ(order, QStringList({QStringLiteral("ToEdit"), QStringLiteral("cbSave"),
                                  QStringLiteral("AddressButton"), QStringLiteral("SubjectEdit"),
                                  QStringLiteral("CountryCB"), QStringLiteral("PrefixEdit"),
                                  QStringLiteral("NumberEdit"), QStringLiteral("AddButton")}));
}

TEST_F(SendFaxTest, AddRecipientComposesTheEntryAndChecksDigits)
{
    openDialog();
    type("ToEdit", QStringLiteral("Anna"));
    type("PrefixEdit", QStringLiteral("555"));
    type("NumberEdit", QStringLiteral("0100123"));
    child<QPushButton>("AddButton")->click();
    type("NumberEdit", QStringLiteral("0100123"));
    type("PrefixEdit", QStringLiteral("555"));
    type("ToEdit", QStringLiteral("ANNA"));
    child<QPushButton>("AddButton")->click(); // the same entry in other letter case
    // 1 from the United States entry, then prefix 555 and number 0100123, gives 15550100123@Anna.
    // The second entry differs only in letter case and is not added.
    EXPECT_EQ(listed("lstRecips"), QStringList({QStringLiteral("15550100123@Anna")}));

    child<QComboBox>("CountryCB")->setCurrentIndex(2);
    // The letter fails the digit check. The message empties both number fields but keeps the name
    // and country.
    type("PrefixEdit", QStringLiteral("5a5"));
    type("NumberEdit", QStringLiteral("0100"));
    child<QPushButton>("AddButton")->click();
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0].text, QStringLiteral("You can use only numbers in number field."));
    EXPECT_TRUE(child<QLineEdit>("PrefixEdit")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>("NumberEdit")->text().isEmpty());

    type("NumberEdit", QStringLiteral("0100"));
    child<QPushButton>("AddButton")->click();
    child<QComboBox>("CountryCB")->setCurrentIndex(1);
    type("NumberEdit", QStringLiteral("777"));
    child<QPushButton>("AddButton")->click();
    // 1684 with an empty prefix and 0100 gives 16840100. "Other" adds nothing, so 777 stays 777.
    // The name from the earlier typing stays on both.
    EXPECT_EQ(listed("lstRecips"),
              QStringList({QStringLiteral("15550100123@Anna"), QStringLiteral("16840100@ANNA"),
                           QStringLiteral("777@ANNA")}));
}

TEST_F(SendFaxTest, TheAddressButtonAddsTheContactPickedInTheAddressBook)
{
    openDialog();
    ASSERT_TRUE(child<QPushButton>("AddressButton")->isEnabled());
    bool picked = false;
    // click() below blocks in the address book's modal loop. A zero timer runs inside that loop,
    // once the book is the active modal widget.
    QTimer::singleShot(0, m_dialog.get(), [&] {
        auto *book = qobject_cast<TfrmABook *>(QApplication::activeModalWidget());
        ASSERT_NE(book, nullptr);
        // The book is read beside the dialog; the button waits for its rows.
        QPushButton *recip = book->findChild<QPushButton *>(QStringLiteral("RecipButton"));
        // If the button never enables, the book is rejected so click() returns and the test can
        // fail instead of hanging.
        if (!waitFor([recip] { return recip->isEnabled(); })) {
            ADD_FAILURE() << "the address book's contacts never came";
            book->reject();
            return;
        }
        recip->click();
        picked = true;
    });
    child<QPushButton>("AddressButton")->click();
    EXPECT_TRUE(picked);
    // Picking a contact both adds its entry and fills ToEdit with its name.
    EXPECT_EQ(listed("lstRecips"), QStringList({QStringLiteral("15550100123@Test Number")}));
    EXPECT_EQ(child<QLineEdit>("ToEdit")->text(), QStringLiteral("Test Number"));
}

TEST_F(SendFaxTest, LoadListAddsCleanedNumbersAndTellsTheTotal)
{
    openDialog();
    const QString list = path(QStringLiteral("list.txt"));
    // The list is written as UTF-16LE. Its first two lines reduce to the same digits 15550100123,
    // and the third adds a name after "=".
    writeFile(list,
              CodePage::encodeText(QStringLiteral("1-555-010-0123\r\n1 (555) 0100 123\r\n"
                                                  "15550100123=Acme Sales Department Europe\r\n"),
                                   CodePage::TextEncoding::Utf16LE));
    ShellSeams::setOpenFileName([&list](const QString &, const QString &) { return list; });
    child<QPushButton>("btnLoadBroadcastList")->click();
    // The two unnamed lines give one entry. The name is cut to its first 20 characters, so two
    // numbers are reported loaded.
    EXPECT_EQ(listed("lstRecips"),
              QStringList({QStringLiteral("15550100123@"),
                           QStringLiteral("15550100123@Acme Sales Departmen")}));
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Information);
    EXPECT_EQ(m_asked[0].text,
              QStringLiteral("2 destination numbers successfuly loaded from your broadcast list."));

    // A list that cannot be opened is reported and changes nothing.
    ShellSeams::setOpenFileName(
        [this](const QString &, const QString &) { return path(QStringLiteral("missing.txt")); });
    child<QPushButton>("btnLoadBroadcastList")->click();
    ASSERT_EQ(m_asked.size(), 2);
    EXPECT_EQ(m_asked[1].type, MsgDlgType::Error);
    EXPECT_EQ(listed("lstRecips").size(), 2);

    // Delete removes the selected row and Clear removes the rest.
    child<QListWidget>("lstRecips")->setCurrentRow(0);
    child<QPushButton>("btnDeleteNumber")->click();
    EXPECT_EQ(listed("lstRecips"),
              QStringList({QStringLiteral("15550100123@Acme Sales Departmen")}));
    child<QPushButton>("btnClearList")->click();
    EXPECT_TRUE(listed("lstRecips").isEmpty());
}

TEST_F(SendFaxTest, SendChecksBeforeConnecting)
{
    openDialog();
    type("NumberEdit", QStringLiteral("12x"));
    child<QPushButton>("SendButton")->click();
    EXPECT_EQ(m_cabinet.hidden, 1); // hidden even though the check fails
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0].text, QStringLiteral("You can use only numbers in number field."));
    EXPECT_TRUE(child<QLineEdit>("NumberEdit")->text().isEmpty());

    // The list is now empty, but the error comes only after the page count finishes.
    child<QPushButton>("SendButton")->click();
    // The pages are counted off the UI thread; Send rests until they are.
    EXPECT_FALSE(child<QPushButton>("SendButton")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return m_asked.size() == 2; }));
    EXPECT_EQ(m_asked[1].text, QStringLiteral("You have to enter a destination number first."));
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
    EXPECT_TRUE(child<QPushButton>("SendButton")->isEnabled());
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(SendFaxTest, AFaxImageThatCannotBeCountedSaysWhyAndLeavesSendUsable)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    openDialog();
    // The image is overwritten after the dialog opens, so the count made at Send fails.
    writeFile(imagePath(), "not a fax image");
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    child<QPushButton>("SendButton")->click();
    ASSERT_TRUE(waitFor([&] { return !m_asked.isEmpty(); }));
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(child<QPushButton>("SendButton")->isEnabled());
    // Posted events are run so that a submission started late would still show in the count.
    TestSupport::runQueued();
    EXPECT_EQ(server.submissionCount(), 0);
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(SendFaxTest, SendPressedAgainWhileThePagesAreCountedSendsOnce)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    openDialog();
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    child<QPushButton>("SendButton")->click();
    // The second click and Return come while the pages are still being counted. Only one
    // submission reaches the server.
    child<QPushButton>("SendButton")->click();
    QTest::keyClick(m_dialog.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return m_cabinet.saved.size() == 1; }));
    TestSupport::runQueued();
    EXPECT_EQ(server.submissionCount(), 1);
    EXPECT_EQ(m_cabinet.saved.size(), 1);
}

TEST_F(SendFaxTest, ATypedNumberIsSentAndRecordedAsSubmitted)
{
    FaxSimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--user"), QStringLiteral("anna"),
                           QStringLiteral("--password"), QStringLiteral("secret")}));
    pointAtSim(sim, true);
    openDialog(3);
    // The name has a non-ASCII letter. The server receives "?" in its place, while the register
    // row keeps the letter.
    type("ToEdit", QStringLiteral("J\u00F6rg"));
    type("PrefixEdit", QStringLiteral("555"));
    type("NumberEdit", QStringLiteral("0100123"));
    child<QCheckBox>("cbSave")->setChecked(true);
    child<QPushButton>("SendButton")->click();

    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("transport")), QStringLiteral("tls"));
    EXPECT_EQ(got->value(QStringLiteral("password-matches")), QStringLiteral("yes"));
    EXPECT_EQ(got->value(QStringLiteral("subject")), QStringLiteral("no subject"));
    EXPECT_EQ(got->values(QStringLiteral("entry")),
              QStringList({QStringLiteral("15550100123@J?rg")}));
    EXPECT_EQ(got->value(QStringLiteral("pages")), QStringLiteral("3"));
    // Three pages go as three blocks, and block 2 reads as a single-page fax.
    EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("3"));
    EXPECT_EQ(FaxFixture::readFax(got->block(2)).size(), 1u);

    // The contact is saved after the fax is recorded, and the dialog closes once it is.
    ASSERT_TRUE(waitFor([&] { return m_dialog->result() == QDialog::Accepted; }));
    ASSERT_EQ(m_cabinet.saved.size(), 1);
    const FaxRecord &row = m_cabinet.saved[0].record;
    EXPECT_EQ(row.recip, QString::fromUtf16(u"15550100123@J\u00F6rg"));
    EXPECT_EQ(row.subject, QStringLiteral("no subject"));
    // The fax is recorded as in progress with the printed image's key, the server it went to, and
    // no cover (cptype 0).
    EXPECT_EQ(row.status, FaxStatus::InProgress);
    EXPECT_EQ(row.correlation, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(row.serverip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(row.cptype, 0);
    EXPECT_EQ(row.driver, 1);
    const QString &message = m_cabinet.saved[0].messagetext;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Please check your e-mail in few minutes")));
    EXPECT_TRUE(message.contains(QStringLiteral("\r\n\r\nNOTICE: If you do not have")));
    EXPECT_TRUE(m_asked.isEmpty());
    // The contact line joins name and number with "$@#" separators and is stored in the program's
    // code page.
    EXPECT_TRUE(readFile(Folders::DataDir() + QStringLiteral("address/addrs.lst"))
                    .endsWith(CodePage::fromUnicode(u"J\u00F6rg$@#$@#$@#15550100123\r\n")));
    // The address book lists the contact just saved.
    TfrmABook book;
    book.show();
    const QAbstractItemModel *contacts =
        book.findChild<QTableView *>(QStringLiteral("StringGrid1"))->model();
    // The book reads its rows beside the dialog. The two rows are the new contact, listed first,
    // and the one the address book already held.
    ASSERT_TRUE(waitFor([&] { return contacts->rowCount() == 2; }));
    EXPECT_EQ(contacts->index(0, 0).data().toString(), QString::fromUtf16(u"J\u00F6rg"));
    EXPECT_EQ(contacts->index(0, 3).data().toString(), QStringLiteral("15550100123"));
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(listed("ListBox2").contains(QStringLiteral("Disconnected.")));
}

TEST_F(SendFaxTest, AnInstallationWithoutAServerSaysSoAndRecordsTheAttempt)
{
    // No SERVERIP: the client gives up before it opens a connection.
    writeFile(path(QStringLiteral("program/ini/params.ini")), "[COMM]\r\nSSL=0\r\n");
    const QString addressBook = Folders::DataDir() + QStringLiteral("address/addrs.lst");
    const QByteArray addressesBefore = readFile(addressBook);
    openDialog(1);
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    type("ToEdit", QStringLiteral("Anna"));
    child<QCheckBox>("cbSave")->setChecked(true);
    child<QPushButton>("SendButton")->click();

    // The attempt is still recorded, with status NoServer and no balloon text.
    ASSERT_TRUE(waitFor([&] { return m_cabinet.saved.size() == 1; }));
    EXPECT_EQ(m_cabinet.saved[0].record.status, FaxStatus::NoServer);
    EXPECT_EQ(m_cabinet.saved[0].record.recip, QStringLiteral("15550100123@Anna"));
    EXPECT_TRUE(m_cabinet.saved[0].messagetext.isEmpty()); // no balloon
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(m_asked[0].text.startsWith(QStringLiteral("Cannot connect to the server.")));
    // A contact is kept only for a fax the server took.
    EXPECT_EQ(readFile(addressBook), addressesBefore);
    // The dialog closes as accepted even though nothing was sent.
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
}

TEST_F(SendFaxTest, ASubmissionThatFailsLeavesTheDialogUsableAndRecordsNothing)
{
    // A credentials reply longer than any reply line may be breaks the exchange off.
    SimOptions options;
    options.longReply1 = 20000;
    FaxSimServer server(options);
    ASSERT_TRUE(server.start());
    pointAt(server);
    openDialog(1);
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    child<QPushButton>("SendButton")->click();
    ASSERT_TRUE(waitFor([&] { return !m_asked.isEmpty(); }));
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Error);
    // The message names 16384, the reply line limit that the simulator's 20000-byte reply exceeds.
    EXPECT_TRUE(m_asked[0].text.contains(QStringLiteral("16384"))) << m_asked[0].text.toStdString();
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
    // After the failure both Send and Close work again and the dialog stays open.
    EXPECT_TRUE(child<QPushButton>("SendButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("CloseButton")->isEnabled());
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_TRUE(listed("ListBox2").contains(QStringLiteral("Disconnected.")));
}

TEST_F(SendFaxTest, ClosingWhileAFaxIsOnItsWayAsksAndStopsItOnYesRecordingNothing)
{
    // The server takes the header and keeps the client waiting for READY.
    SimOptions options;
    options.silentReply2 = true;
    FaxSimServer server(options);
    ASSERT_TRUE(server.start());
    pointAt(server);
    openDialog(1);
    QMessageBox::StandardButton answer = QMessageBox::No;
    // The responder answers every question with the current value of answer and records the
    // question.
    MessageDlgSeam::setResponder([this, &answer](const MessageRequest &request) {
        m_asked.append(request);
        return answer;
    });
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    child<QPushButton>("SendButton")->click();
    // The header has arrived, so the fax is on its way and Send is disabled.
    ASSERT_TRUE(waitFor([&] { return server.submissionCount() == 1; }));
    EXPECT_FALSE(child<QPushButton>("SendButton")->isEnabled());
    ASSERT_TRUE(child<QPushButton>("CloseButton")->isEnabled());

    child<QPushButton>("CloseButton")->click();
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Confirmation);
    EXPECT_EQ(m_asked[0].text, QStringLiteral("Stop sending this fax?"));
    EXPECT_EQ(m_asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(m_dialog->isVisible()); // "No" goes on sending
    EXPECT_TRUE(m_dialog->Submission().isSending());

    answer = QMessageBox::Yes;
    m_dialog->close(); // the title bar's close
    // close() runs the same question as the Close button, and the Yes answer stops the transfer.
    EXPECT_EQ(m_asked.size(), 2);
    EXPECT_FALSE(m_dialog->isVisible());
    // A stopped fax closes the dialog as rejected.
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(m_dialog->Submission().isSending());
    // The service sees the connection go; nothing of the fax follows it.
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 0; }));
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
    EXPECT_EQ(m_asked.size(), 2) << "no error follows a stop the user asked for";
}

TEST_F(SendFaxTest, TheTransferShowsOneProgressLineFilledInPlace)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    openDialog(3);
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    child<QPushButton>("SendButton")->click();
    ASSERT_TRUE(waitFor([&] { return m_cabinet.saved.size() == 1; }));
    const QStringList lines = listed("ListBox2");
    // The transfer updates a single progress line in place. For three pages it ends as "3 of 3
    // pages sent, ...", with "Sending Done." after it.
    const qsizetype sending = lines.indexOf(QStringLiteral("Sending your fax. Please wait..."));
    ASSERT_GE(sending, 0) << lines.join(u'|').toStdString();
    // Right after it the progress line, which ends telling the whole count, then the end.
    ASSERT_GE(lines.size(), sending + 3) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[sending + 1].startsWith(QStringLiteral("3 of 3 pages sent, ")))
        << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[sending + 2], QStringLiteral("Sending Done."));
    EXPECT_EQ(lines.filter(QStringLiteral("page")).size(), 1) << lines.join(u'|').toStdString();
    EXPECT_FALSE(lines.contains(QString())) << "no empty line";
}

TEST_F(SendFaxTest, SubjectAndNameBoxesKeepOneLine)
{
    // A resend brings the register's values back, whatever they hold.
    const QString oldKey = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    faxImage(1, oldKey);
    // The stored recipient and subject carry a line break followed by more text.
    m_cabinet.store(oldKey, QStringLiteral("15550100123@Anna\r\nREADY"),
                    QStringLiteral("Invoice\r\nSTART_NEW_VER6"), 0);
    prepareResend(oldKey);
    m_dialog->show();
    // A resend fills the boxes with only the text before the line break.
    EXPECT_EQ(child<QLineEdit>("SubjectEdit")->text(), QStringLiteral("Invoice"));
    EXPECT_EQ(child<QLineEdit>("ToEdit")->text(), QStringLiteral("Anna"));

    // Pasted text is cut at its first line break.
    for (const char *name : {"SubjectEdit", "ToEdit"}) {
        auto *edit = child<QLineEdit>(name);
        edit->clear();
        // Inserting at the end appends the pasted text up to its first \n or \r. " figures\rmore"
        // therefore adds only " figures".
        edit->insert(QStringLiteral("Quarterly\nreport"));
        EXPECT_EQ(edit->text(), QStringLiteral("Quarterly")) << name;
        edit->insert(QStringLiteral(" figures\rmore"));
        EXPECT_EQ(edit->text(), QStringLiteral("Quarterly figures")) << name;
    }
}

TEST_F(SendFaxTest, AResendRestoresTheRecipientSubjectAndCoverUnderANewKey)
{
    const QString oldKey = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    const QString oldImage = faxImage(2, oldKey);
    // The note file has three lines; the last holds only spaces.
    writeFile(Folders::DataDir() + QStringLiteral("temp/") + oldKey + QStringLiteral(".cvp"),
              "Please call\r\nback\r\n    \r\n");
    // The stored row has cover kind 2.
    m_cabinet.store(oldKey, QStringLiteral("15550100123@Anna"), QStringLiteral("Invoice"), 2);

    prepareResend(oldKey);
    m_dialog->show();

    // A resend gets a fresh 32-character key and a copy of the old image under it.
    const QString newKey = m_dialog->Submission().correlation();
    EXPECT_NE(newKey, oldKey);
    EXPECT_EQ(newKey.size(), 32);
    EXPECT_EQ(imagePath(), Folders::DataDir() + QStringLiteral("temp/") + newKey + u".TIF");
    EXPECT_EQ(readFile(imagePath()), readFile(oldImage));
    EXPECT_EQ(listed("lstRecips"), QStringList({QStringLiteral("15550100123@Anna")}));
    EXPECT_EQ(child<QLineEdit>("ToEdit")->text(), QStringLiteral("Anna"));
    EXPECT_EQ(child<QLineEdit>("SubjectEdit")->text(), QStringLiteral("Invoice"));
    EXPECT_EQ(m_cover.iWithCoverPage, 2);
    // The note comes back line by line, the spaces-only line included.
    EXPECT_EQ(m_cover.sCVPageNote, QStringList({QStringLiteral("Please call"),
                                                QStringLiteral("back"), QStringLiteral("    ")}));

    // A broadcast is not re-added: its destinations must be entered again.
    m_cabinet.storedRow.recip = QStringLiteral("3-Numbers@Broadcast");
    m_cabinet.storedRow.subject = QStringLiteral("All");
    m_cabinet.storedRow.cptype = 0;
    prepareResend(oldKey);
    m_dialog->show();
    EXPECT_TRUE(listed("lstRecips").isEmpty());
    // ToEdit shows the broadcast name, but the destinations are not listed.
    EXPECT_EQ(child<QLineEdit>("ToEdit")->text(), QStringLiteral("Broadcast"));
    // Cover kind 0 also leaves the note empty.
    EXPECT_EQ(m_cover.iWithCoverPage, 0);
    EXPECT_TRUE(m_cover.sCVPageNote.isEmpty());

    // A fax that never got as far as its note file goes again with its cover and no note.
    QFile::remove(Folders::DataDir() + QStringLiteral("temp/") + oldKey + QStringLiteral(".cvp"));
    // Cover kind 3 is restored even though its note file is gone.
    m_cabinet.storedRow.cptype = 3;
    prepareResend(oldKey);
    m_dialog->show();
    EXPECT_NE(m_dialog->Submission().correlation(), oldKey);
    EXPECT_EQ(m_cover.iWithCoverPage, 3);
    EXPECT_TRUE(m_cover.sCVPageNote.isEmpty());
    EXPECT_EQ(readFile(imagePath()), readFile(oldImage));
}

TEST_F(SendFaxTest, TheCoverPageShowsTheSettingsAndTheDialogsFieldsAndKeepsItsNote)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    // These settings become the From fields of the cover page.
    writeFile(Folders::DataDir() + QStringLiteral("params.ini"),
              "[SETT]\r\nUSERNAME=anna\r\nNAME=Anna Example\r\nMYFAX=15550100199\r\n"
              "COMPANY=Example Ltd\r\nEMAIL=anna@example.com\r\n");
    int composedKind = 0;
    CoverPageFields composed;
    openDialogWithComposer(2, [&composedKind, &composed](const CoverPageFields &fields, int kind) {
        composedKind = kind;
        composed = fields;
        return SendFaxFixture::whiteCover(400);
    });
    // The cover kind and note are set on the shared cover form, which the dialog reads at Send.
    m_cover.iWithCoverPage = 1;
    m_cover.sCVPageNote = {QStringLiteral("Please call back")};
    type("ToEdit", QStringLiteral("Bob"));
    type("SubjectEdit", QStringLiteral("Invoice"));
    m_dialog->AddRecipient(QStringLiteral("15550100999@Carl"));
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    child<QPushButton>("SendButton")->click();

    ASSERT_TRUE(waitFor([&] { return m_cabinet.saved.size() == 1; }));
    EXPECT_EQ(composedKind, 1);
    // Two document pages plus the cover give NrOfPages 3.
    EXPECT_EQ(composed.NrOfPages, 3);
    EXPECT_EQ(composed.To, QStringLiteral("Bob"));
    // To comes from ToEdit, not from a recipient's name. ToFax is 15550100123, not the first-added
    // 15550100999.
    EXPECT_EQ(composed.ToFax, QStringLiteral("15550100123"));
    EXPECT_EQ(composed.From, QStringLiteral("Anna Example"));
    EXPECT_EQ(composed.FromFax, QStringLiteral("15550100199"));
    EXPECT_EQ(composed.Company, QStringLiteral("Example Ltd"));
    EXPECT_EQ(composed.FromEmail, QStringLiteral("anna@example.com"));
    EXPECT_EQ(composed.Subject, QStringLiteral("Invoice"));
    EXPECT_EQ(composed.CompanyLine, QStringLiteral("velquin.example"));
    // A line of four spaces follows the note in the cover body, and the .cvp file keeps both lines
    // with CRLF endings.
    EXPECT_EQ(composed.BodyText,
              QStringList({QStringLiteral("Please call back"), QStringLiteral("    ")}));
    EXPECT_EQ(m_cabinet.saved[0].record.cptype, 1);
    EXPECT_EQ(readFile(Folders::DataDir() + QStringLiteral("temp/") + Key + u".cvp"),
              QByteArray("Please call back\r\n    \r\n"));
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
}

TEST_F(SendFaxTest, PreviewOpensTheImageOrTheFaxWithItsCoverAndRemovesThatOnClose)
{
    QStringList opened;
    ShellSeams::setShellOpen([&opened](const QString &file) {
        opened.append(file);
        return true;
    });
    openDialogWithComposer(
        2, [](const CoverPageFields &, int) { return SendFaxFixture::whiteCover(200); });
    // Without a cover, the preview opens the fax image itself, at once.
    child<QToolButton>("SpeedButton1")->click();
    ASSERT_EQ(opened, QStringList({imagePath()}));

    m_cover.iWithCoverPage = 1;
    // With a cover, the preview is built away from the UI thread. Meanwhile the button is disabled
    // and a status line says so.
    child<QToolButton>("SpeedButton1")->click();
    EXPECT_FALSE(child<QToolButton>("SpeedButton1")->isEnabled()) << "one preview at a time";
    EXPECT_EQ(listed("ListBox2").constLast(), QStringLiteral("Preparing the preview..."));
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2; }));
    EXPECT_TRUE(child<QToolButton>("SpeedButton1")->isEnabled());
    const QString preview = opened[1];
    EXPECT_NE(preview, imagePath());
    // The built preview holds the cover and both pages.
    EXPECT_EQ(FaxFixture::readFax(readFile(preview)).size(), 3u);

    child<QPushButton>("CloseButton")->click();
    // Closing the dialog removes the preview file it built.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(preview); }));
}

TEST_F(SendFaxTest, ACoverThatCannotBeDrawnStopsTheFaxBeforeAnythingGoesOut)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    // The composer returns bytes that are no image, so drawing the cover fails.
    openDialogWithComposer(1,
                           [](const CoverPageFields &, int) { return QByteArray("not an image"); });
    m_cover.iWithCoverPage = 2;
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    child<QPushButton>("SendButton")->click();
    // Send stays disabled while the cover is drawn, then is enabled again after the error.
    EXPECT_FALSE(child<QPushButton>("SendButton")->isEnabled()) << "while the cover is drawn";
    ASSERT_TRUE(waitFor([&] { return !m_asked.isEmpty(); }));
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(m_asked[0].text.contains(QStringLiteral("cover page")));
    EXPECT_EQ(server.submissionCount(), 0);
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
    EXPECT_TRUE(child<QPushButton>("SendButton")->isEnabled());
    EXPECT_TRUE(m_dialog->isVisible());
}

// A cover that would show empty boxes for characters no installed font has is named before
// anything goes out, text by text; the user may stop there or send anyway. Text every font
// covers asks nothing.
TEST_F(SendFaxTest, ACoverWithCharactersNoFontHasAsksBeforeSending)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    CoverPageFields composed;
    openDialogWithComposer(1, [&composed](const CoverPageFields &fields, int) {
        composed = fields;
        return SendFaxFixture::whiteCover(400);
    });
    m_cover.iWithCoverPage = 1;
    // Only U+0378 in the note and U+10FFFD in the name are named in the question. The other
    // characters in those texts are expected to have fonts.
    m_cover.sCVPageNote = {QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0378")};
    type("ToEdit", QStringLiteral("Anna \U0010FFFD\u738B"));
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));

    // With No, the fax is not sent and Send is usable again.
    m_boxes.answerWith(QMessageBox::No);
    child<QPushButton>("SendButton")->click();
    ASSERT_TRUE(waitFor([&] { return m_asked.size() == 1; }));
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Warning);
    EXPECT_EQ(m_asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(m_asked[0].text,
              QStringLiteral("The cover page cannot show some characters of the recipient's "
                             "name: U+10FFFD.\nThe cover page cannot show some characters of the "
                             "note: U+0378.\nNo font installed on this computer has them; the "
                             "cover page shows empty boxes in their place. Send the fax anyway?"));
    TestSupport::runQueued();
    EXPECT_EQ(server.submissionCount(), 0);
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
    EXPECT_TRUE(child<QPushButton>("SendButton")->isEnabled());

    m_boxes.answerWith(QMessageBox::Yes);
    child<QPushButton>("SendButton")->click();
    ASSERT_TRUE(waitFor([&] { return m_cabinet.saved.size() == 1; }));
    EXPECT_EQ(m_asked.size(), 2);
    // Sending anyway passes the name to the composer unchanged.
    EXPECT_EQ(composed.To, QStringLiteral("Anna \U0010FFFD\u738B"));

    // Every character has a font: nothing is asked.
    openDialogWithComposer(
        1, [](const CoverPageFields &, int) { return SendFaxFixture::whiteCover(400); });
    m_cover.iWithCoverPage = 1;
    m_cover.sCVPageNote = {QStringLiteral("\u05E9\u05DC\u05D5\u05DD")};
    type("ToEdit", QStringLiteral("\uAE40\uBBFC\uC900"));
    m_dialog->AddRecipient(QStringLiteral("15550100123@Anna"));
    child<QPushButton>("SendButton")->click();
    ASSERT_TRUE(waitFor([&] { return m_cabinet.saved.size() == 2; }));
    EXPECT_EQ(m_asked.size(), 2);
}

// The settings dialog as the Send Fax dialog opens it tests the installation's saved connection
// settings, a line per step, without blocking; then a port where nothing listens.
TEST_F(SendFaxTest, TheSettingsDialogTestsTheSavedConnection)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    // The factory passed in builds the connection check that the settings dialog runs.
    TfrmSettings settings(nullptr, &ConnectionCheckTest::make);
    settings.show();
    auto *test = settings.findChild<QPushButton *>(QStringLiteral("btnTestConnection"));
    auto *result = settings.findChild<QLabel *>(QStringLiteral("lblConnectionResult"));
    test->click();
    // The button's text goes back to "Test Connection" when the check has finished.
    ASSERT_TRUE(waitFor([&] { return test->text() == QStringLiteral("Test Connection"); }, 20000));
    QStringList lines = result->text().split(u'\n');
    // The result has one line per step plus a closing verdict, six lines in all. Only steps 0, 1
    // and 3 and the verdict are checked.
    ASSERT_EQ(lines.size(), 6) << result->text().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("OK  Host name: 127.0.0.1")));
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("OK  Connection: 127.0.0.1 port %1").arg(server.port())));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("OK  Fax service: ")));
    EXPECT_EQ(lines[5], QStringLiteral("The fax service can be reached."));

    // Port 1 on the local host is expected to refuse, so the connection step fails.
    SendFaxFixture::pointAtPlainPort(path(QStringLiteral("program")), 1);
    test->click();
    ASSERT_TRUE(waitFor([&] { return test->text() == QStringLiteral("Test Connection"); }, 20000));
    lines = result->text().split(u'\n');
    ASSERT_EQ(lines.size(), 6) << result->text().toStdString();
    EXPECT_TRUE(
        lines[1].startsWith(QStringLiteral("FAILED  Connection: 127.0.0.1 port 1 refused")));
    EXPECT_EQ(lines[5], QStringLiteral("The fax service cannot be reached: see the failed step."));
    // The check reports its results in the label and shows no message box.
    EXPECT_TRUE(m_asked.isEmpty());
}
