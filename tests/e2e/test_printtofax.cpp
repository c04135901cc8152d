// A printed document all the way to the fax service: the print job handed to the cabinet, the
// real Send Fax dialog filled in and sent as a user would, the register row on disk, and the
// bytes the local fax service received.
#include "cabinet/cabinetcore.h"
#include "cabinet/frmqueue.h"
#include "cabinet/printjob.h"
#include "cabinet/sendfaxjobdialogs.h"
#include "common/folders.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/textoncvfrm.h"
#include "faketrayicon.h"
#include "faxfixture.h"
#include "faxsimprocess.h"
#include "foldersandstore.h"
#include "messageboxes.h"
#include "register/faxregister.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;

namespace {

// Runs velquin-print-sample from VELQUIN_BIN_DIR to print a job of the given page count into
// folder, and returns the path it prints. A timeout after 30 s or a non-zero exit gives an empty
// string, which the caller's ASSERT stops on.
QString printSample(const QString &folder, int pages)
{
    QProcess print;
    print.start(qEnvironmentVariable("VELQUIN_BIN_DIR") + QStringLiteral("/velquin-print-sample"),
                {folder, QString::number(pages)});
    if (!print.waitForFinished(30000) || print.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(print.readAllStandardOutput()).trimmed();
}

} // namespace

class PrintToFaxTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        QApplication::setQuitOnLastWindowClosed(false);
        // Matches the password the local fax service is started with, so the service reports
        // password-matches as yes.
        m_store->entries.insert(QStringLiteral("anna"), QStringLiteral("s3cret"));
    }

    TestSupport::MessageBoxes m_boxes;
};

TEST_F(PrintToFaxTest, APrintedDocumentReachesTheFaxServiceAndTheRegister)
{
    FaxSimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--user"), QStringLiteral("anna"),
                           QStringLiteral("--password"), QStringLiteral("s3cret")}));
    // Points the client at the local service over SSL, with its port and CA file, and names the
    // spool folder the job is printed into.
    writeFile(path(QStringLiteral("program/ini/params.ini")),
              "[COMM]\r\nSERVERIP=127.0.0.1\r\nSSL=1\r\nSSLPORT=" +
                  QByteArray::number(sim.sslPort()) + "\r\nCAFILE=" + sim.caFile().toUtf8() +
                  "\r\n[APP]\r\nSPOOLDIRS=" + path(QStringLiteral("spool")).toUtf8() + "\r\n");
    writeFile(path(QStringLiteral("program/cprefix.txt")), "United States - 1\r\n");
    QDir().mkpath(path(QStringLiteral("docs/Velquin")));
    // The user name anna picks the stored password for the send.
    writeFile(path(QStringLiteral("docs/Velquin/params.ini")), "[SETT]\r\nUSERNAME=anna\r\n");

    auto tray = std::make_unique<FakeTrayIcon>();
    // Kept before the tray is moved into the core, so the balloons can be read afterwards.
    FakeTrayIcon *balloons = tray.get();
    TTextOnCVFrm coverNote;
    TFrmCVPage coverPage(coverNote);
    // Still null when the core is built. The lambda captures it by reference and reads it only
    // when called, so later calls see the cabinet assigned below.
    QWidget *window = nullptr;
    CabinetCore core(
        [&coverPage, &window](CabinetLink &link) {
            return std::make_unique<SendFaxJobDialogs>([&window] { return window; }, link,
                                                       coverPage);
        },
        std::move(tray), Clock::system());
    TfrmQueue cabinet(core);
    window = &cabinet;

    const QString job = printSample(path(QStringLiteral("spool")), 3);
    ASSERT_FALSE(job.isEmpty());
    // Takes the printed job. Its Correlation is the key later found in the register row, the
    // service's submission and the temp image name.
    const TPrintJob *taken = core.ReceivedBIFile(job);
    ASSERT_NE(taken, nullptr);
    const QString key = taken->Correlation;

    // The user, once the dialog is up: a name, the number, Enter.
    bool sent = false;
    QTimer user;
    // Fires every 20 ms until the modal Send Fax dialog is up. The sent flag makes it fill in the
    // fields and click only once while the timer keeps running.
    QObject::connect(&user, &QTimer::timeout, &user, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (sent || !dialog || dialog->objectName() != u"frmSendFax")
            return;
        dialog->findChild<QLineEdit *>(QStringLiteral("ToEdit"))->setText(QStringLiteral("Anna"));
        dialog->findChild<QLineEdit *>(QStringLiteral("PrefixEdit"))
            ->setText(QStringLiteral("555"));
        dialog->findChild<QLineEdit *>(QStringLiteral("NumberEdit"))
            ->setText(QStringLiteral("0100123"));
        dialog->findChild<QPushButton *>(QStringLiteral("SendButton"))->click();
        sent = true;
    });
    user.start(20);

    ASSERT_TRUE(waitFor([&] { return core.cdsfaxdata().rowCount() == 1; }, 20000))
        << m_boxes.texts().join(u'\n').toStdString();
    const FaxRecord &row = core.cdsfaxdata().rows().front().record();
    // The digits join 1, the prefix 555 and the number 0100123, followed by @ and the name typed
    // in.
    EXPECT_EQ(row.recip, QStringLiteral("15550100123@Anna"));
    EXPECT_EQ(row.status, 1888);
    EXPECT_EQ(row.correlation, key);
    EXPECT_EQ(row.serverip, QStringLiteral("127.0.0.1"));
    // Writes the register to disk, so the file can be searched for the key.
    ASSERT_TRUE(core.cdsfaxdata().flush());
    EXPECT_TRUE(readFile(faxDataFilePath()).contains(key.toUtf8()));
    // A slow conversion may have announced itself first; the fax is announced once, last.
    const QString sentTitle =
        QStringLiteral("Your fax has been successfully sent to the Network for faxing:");
    ASSERT_FALSE(balloons->balloons.isEmpty());
    EXPECT_EQ(balloons->balloons.constLast().title, sentTitle);
    EXPECT_EQ(std::count_if(balloons->balloons.cbegin(), balloons->balloons.cend(),
                            [&](const auto &balloon) { return balloon.title == sentTitle; }),
              1);

    // Waits for the first submission the service received.
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("password-matches")), QStringLiteral("yes"));
    EXPECT_EQ(got->value(QStringLiteral("correlation")), key);
    EXPECT_EQ(got->values(QStringLiteral("entry")),
              QStringList({QStringLiteral("15550100123@Anna")}));
    // One block per printed page. Each block must hold one page 1728 wide, CCITT Group 3
    // compressed, with the 2-D coding bit clear.
    ASSERT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("3"));
    for (int block = 1; block <= 3; ++block) {
        const std::vector<FaxFixture::FaxPage> page = FaxFixture::readFax(got->block(block));
        ASSERT_EQ(page.size(), 1u) << "block " << block;
        EXPECT_EQ(page[0].picture.width, 1728);
        EXPECT_EQ(page[0].compression, COMPRESSION_CCITTFAX3);
        EXPECT_EQ(page[0].group3Options & GROUP3OPT_2DENCODING, 0u);
    }
    // The spool file is gone once taken, while the image named by the key stays in the data
    // folder's temp.
    EXPECT_FALSE(QFileInfo::exists(job));
    EXPECT_TRUE(QFileInfo::exists(Folders::DataDir() + QStringLiteral("temp/") + key + u".TIF"));
}
