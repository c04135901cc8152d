#include "cabinet/cabinetcore.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/statuspoll.h"
#include "cabinet/trayballoons.h"
#include "common/folders.h"
#include "common/velquinerror.h"
#include "dialogs/messagedlg.h"
#include "faketrayicon.h"
#include "faxsimprocess.h"
#include "manualclock.h"
#include "messageboxes.h"
#include "recordingtray.h"
#include "register/faxregister.h"
#include "registertestdata.h"
#include "sending/statusclient.h"
#include "sending/statusexchange.h"
#include "stubhost.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>

using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;

using namespace RegisterTestData;
using namespace std::chrono_literals;

namespace {

QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), Qt::OffsetFromUTC, 7200);
}

} // namespace

class StatusPollTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        writeFile(statusIni(), "[2]\r\nCaption=Sent\r\n[*]\r\nCaption=Unknown\r\n");
        m_faxData = std::make_unique<FaxRegister>(path(QStringLiteral("fax/faxdata.xml")));
        m_faxData->LoadFaxData();
        m_list = std::make_unique<FaxListModel>(*m_faxData, statusIni());
        m_poll = std::make_unique<StatusPoll>(
            *m_faxData, m_tray, statusIni(), [this] { return m_settings; }, m_clock);
    }

    QString statusIni() const { return path(QStringLiteral("ini/Status.ini")); }

    bool startSim(const QStringList &options)
    {
        if (!m_sim.start(options))
            return false;
        m_settings.useSSL = false;
        m_settings.port = m_sim.plainPort();
        return true;
    }

    // A fax taken by the local service (or another host), recorded at the given time and saved.
    void add(const QString &correlation, const QDateTime &submitted,
             qint32 status = FaxStatus::InProgress,
             const QString &host = QStringLiteral("127.0.0.1"))
    {
        FaxRecord r = record(correlation, status, submitted);
        r.recip = QStringLiteral("1555010%1@Anna").arg(correlation.right(4));
        r.serverip = host;
        ASSERT_TRUE(m_faxData->append(r));
        ASSERT_TRUE(m_faxData->flush());
    }
    qint32 statusOf(const QString &correlation) const
    {
        return m_faxData->record(*m_faxData->findByCorrelation(correlation))->status;
    }
    // The correlation keys the service answered, in order.
    QStringList answeredKeys() const
    {
        QStringList keys;
        const QByteArray log = readFile(m_sim.recordsDir() + u"/status-queries.txt");
        for (const QByteArray &line : log.split('\n'))
            if (!line.isEmpty())
                keys << QString::fromLatin1(line.split(' ').first());
        return keys;
    }
    [[nodiscard]] bool runPoll()
    {
        QSignalSpy finished(m_poll.get(), &StatusPoll::finished);
        if (!m_poll->start())
            return false;
        return waitFor([&] { return finished.count() == 1; }, 10000);
    }

    FaxSimProcess m_sim;
    ConnectionSettings m_settings;
    ManualClock m_clock;
    RecordingTray m_tray;
    std::unique_ptr<FaxRegister> m_faxData;
    std::unique_ptr<FaxListModel> m_list;
    std::unique_ptr<StatusPoll> m_poll;
};

TEST_F(StatusPollTest, OpenFaxesTakeTheServedCodeOldestFirstWithOneBalloonEach)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2")}));
    add(key(1), at(10, 5));
    add(key(2), at(9, 0));
    add(key(3), at(8, 0), 7373); // a broadcast is never asked about

    ASSERT_TRUE(runPoll());

    EXPECT_EQ(answeredKeys(), QStringList({key(2), key(1)}));
    EXPECT_EQ(statusOf(key(1)), 2);
    EXPECT_EQ(statusOf(key(2)), 2);
    EXPECT_EQ(statusOf(key(3)), 7373);
    const QList<RecordingTray::Balloon> expected = {
        {QStringLiteral("Fax Sent to: "), QStringLiteral("15550100002@Anna")},
        {QStringLiteral("Fax Sent to: "), QStringLiteral("15550100001@Anna")},
    };
    EXPECT_EQ(m_tray.shown, expected);
    // The file holds the answers, and the list shows them.
    FaxRegister reloaded(m_faxData->fileName());
    reloaded.LoadFaxData();
    EXPECT_FALSE(reloaded.hasFaxesInProgress());
    ASSERT_EQ(m_list->rowCount(), 3);
    EXPECT_EQ(m_list->index(0, FaxListModel::StatusColumn).data().toString(),
              QStringLiteral("Sent"));

    // Settled faxes are not asked about again.
    ASSERT_TRUE(runPoll());
    EXPECT_EQ(answeredKeys().size(), 2);
}

// An open fax is asked about every minute, and mostly it is still open: such answers change
// nothing, so nothing is written, announced or shown.
TEST_F(StatusPollTest, AnswersThatLeaveTheFaxesOpenWriteNothing)
{
    ASSERT_TRUE(startSim({}));
    add(key(1), at(10, 0));
    add(key(2), at(10, 5));
    const QByteArray before = readFile(m_faxData->fileName());
    const FileIdentity identity = FileIdentity::of(m_faxData->fileName());
    QSignalSpy changed(m_faxData.get(), &FaxRegister::rowChanged);
    QSignalSpy failed(m_poll.get(), &StatusPoll::failed);

    ASSERT_TRUE(runPoll());
    ASSERT_TRUE(runPoll());
    EXPECT_EQ(answeredKeys(), QStringList({key(1), key(2), key(1), key(2)}));
    EXPECT_EQ(statusOf(key(1)), FaxStatus::InProgress);
    EXPECT_EQ(statusOf(key(2)), FaxStatus::InProgress);
    EXPECT_EQ(FileIdentity::of(m_faxData->fileName()), identity);
    EXPECT_EQ(readFile(m_faxData->fileName()), before);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(m_tray.shown.isEmpty());
}

// What the service may answer, with the Status.ini the client ships: its own codes and the
// final 0 (what the local service answers by default) have captions; any other code, a wrong
// server's "HELL" among them, is a neutral "Finished" that names the code in the row's tooltip
// and in the export.
TEST_F(StatusPollTest, ShippedCaptionsForEveryKindOfAnswer)
{
    const QString shipped = qEnvironmentVariable("VELQUIN_BIN_DIR") + u"/ini/Status.ini";
    ASSERT_TRUE(QFile::exists(shipped)) << shipped.toStdString();
    QFile::remove(statusIni());
    ASSERT_TRUE(QFile::copy(shipped, statusIni()));
    QList<QIcon> icons;
    for (int i = 0; i < 7; ++i) {
        QPixmap pixmap(16, 16);
        pixmap.fill(QColor::fromHsv(i * 50, 255, 255));
        icons.append(QIcon(pixmap));
    }
    m_list->setStatusIcons(icons);
    StatusExchange::AnswerReader hell;
    for (const char byte : QByteArrayLiteral("HELL"))
        hell.feed(byte);
    ASSERT_TRUE(hell.isComplete());

    const struct
    {
        const char *answer;
        qint32 code;
        QString caption;
        int icon;
        QString tooltip; // empty for none
        QString exported;
    } cases[] = {
        {"0", 0, QStringLiteral("Completed"), 1, {}, QStringLiteral("Completed")},
        {"9999", 9999, QStringLiteral("Not authorised"), 4, {}, QStringLiteral("Not authorised")},
        {"-1", -1, QStringLiteral("Finished"), 6, QStringLiteral("Status code -1"),
         QStringLiteral("Finished (status code -1)")},
        {"1212501068", 1212501068, QStringLiteral("Finished"), 6,
         QStringLiteral("Status code 1212501068"),
         QStringLiteral("Finished (status code 1212501068)")},
        {"HELL", hell.code(), QStringLiteral("Finished"), 6,
         QStringLiteral("Status code 1212501068"),
         QStringLiteral("Finished (status code 1212501068)")},
        {"1888", 1888, QStringLiteral("In progress"), 0, {}, QStringLiteral("In progress")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        FaxSimProcess sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--status-code=%1").arg(c.code)}));
        m_settings.useSSL = false;
        m_settings.port = sim.plainPort();
        m_tray.shown.clear();
        add(key(++n), at(10, 0));

        ASSERT_TRUE(runPoll());
        EXPECT_EQ(statusOf(key(n)), c.code);
        ASSERT_EQ(m_list->rowCount(), 1);
        for (int column = 0; column < FaxListModel::ColumnCount; ++column)
            EXPECT_EQ(m_list->index(0, column).data(Qt::ToolTipRole).toString(), c.tooltip);
        EXPECT_EQ(m_list->index(0, FaxListModel::StatusColumn).data().toString(), c.caption);
        const QIcon icon =
            m_list->index(0, FaxListModel::StatusColumn).data(Qt::DecorationRole).value<QIcon>();
        EXPECT_EQ(icon.cacheKey(), icons[c.icon].cacheKey());
        const QList<RecordingTray::Balloon> balloon = {
            {u"Fax " + c.caption + u" to: ",
             QStringLiteral("1555010%1@Anna").arg(key(n).right(4))}};
        EXPECT_EQ(m_tray.shown,
                  c.code == FaxStatus::InProgress ? QList<RecordingTray::Balloon>() : balloon);
        const QString line =
            QString::fromLatin1(CabinetCore::exportText(*m_faxData->snapshot(), statusIni()));
        EXPECT_TRUE(line.startsWith(c.exported + u'\t')) << line.toStdString();

        ASSERT_TRUE(m_faxData->deleteRow(*m_faxData->findByCorrelation(key(n))));
    }
}

// The register cannot be written (its folder has become a file) while ten answers come in: the
// answers are kept in memory and the round ends with one message naming the file and why.
TEST_F(StatusPollTest, AnUnwritableRegisterFailsTheRoundOnce)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2")}));
    for (int n = 1; n <= 10; ++n)
        add(key(n), at(10, n));
    const QString folder = path(QStringLiteral("fax"));
    ASSERT_TRUE(QDir().rename(folder, path(QStringLiteral("fax-away"))));
    writeFile(folder, "in the way");

    QSignalSpy failed(m_poll.get(), &StatusPoll::failed);
    bool runningWhenFailed = false;
    QObject::connect(m_poll.get(), &StatusPoll::failed, m_poll.get(),
                     [&] { runningWhenFailed = m_poll->isRunning(); });
    ASSERT_TRUE(runPoll());
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed[0][0].toString();
    const QString prefix = QStringLiteral("Unable to write to ") + m_faxData->fileName() + u": ";
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    EXPECT_GT(message.size(), prefix.size() + 2) << message.toStdString();
    // Shown while the round still holds the poll, so no other round adds its own.
    EXPECT_TRUE(runningWhenFailed);
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(statusOf(key(n)), 2);
    EXPECT_EQ(m_tray.shown.size(), 10);

    // Once the folder is back, the next save writes the kept answers too.
    QFile::remove(folder);
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("fax-away")), folder));
    ASSERT_TRUE(m_faxData->deleteRow(*m_faxData->findByCorrelation(key(10))));
    ASSERT_TRUE(m_faxData->flush());
    FaxRegister reloaded(m_faxData->fileName());
    reloaded.LoadFaxData();
    EXPECT_EQ(reloaded.rowCount(), 9);
    EXPECT_FALSE(reloaded.hasFaxesInProgress());
}

// A host that keeps silent costs the answer's wait once in a round, however many faxes went
// there: its later faxes are not asked and stay open, faxes at the service are answered as
// usual, and the next round tries the silent host again. A host that ends each exchange without
// an answer is up, so each of its faxes is asked.
TEST_F(StatusPollTest, AHostThatFailsTheQueryCostsItsWaitOncePerRound)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2")}));
    const QString otherHost = QStringLiteral("::1");
    const struct
    {
        const char *name;
        StubHost::Mode mode;
        int connectionsPerRound;
    } cases[] = {
        {"silent", StubHost::Mode::Silent, 1},
        {"closes without an answer", StubHost::Mode::Closing, 3},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The other host listens on the service's port, which every query uses.
        StubHost stub(c.mode);
        ASSERT_TRUE(stub.listen(QHostAddress::LocalHostIPv6, m_sim.plainPort()));
        const QStringList atStub = {key(n + 1), key(n + 3), key(n + 5)};
        const QStringList atService = {key(n + 2), key(n + 4)};
        for (int i = 1; i <= 5; ++i)
            add(key(n + i), at(9, 10 * i), FaxStatus::InProgress,
                i % 2 ? otherHost : QStringLiteral("127.0.0.1"));
        const QStringList answeredBefore = answeredKeys();
        m_tray.shown.clear();

        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            QSignalSpy finished(m_poll.get(), &StatusPoll::finished);
            ASSERT_TRUE(m_poll->start());
            if (c.mode == StubHost::Mode::Silent) {
                // The oldest fax is the silent host's; once its request is in, one answer's wait
                // ends the query, and with it every query of the round at that host.
                const qint64 read = stub.bytesRead();
                ASSERT_TRUE(waitFor([&] { return stub.bytesRead() > read; }));
                m_clock.advance(std::chrono::milliseconds(StatusClient::AnswerTimeoutMs));
            }
            ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
            EXPECT_EQ(stub.connections(), round * c.connectionsPerRound);
            for (const QString &k : atStub)
                EXPECT_EQ(statusOf(k), FaxStatus::InProgress);
            for (const QString &k : atService)
                EXPECT_EQ(statusOf(k), 2);
            // The service's faxes were answered in the first round and are settled since.
            EXPECT_EQ(answeredKeys(), answeredBefore + atService);
            EXPECT_EQ(m_tray.shown.size(), 2);
        }
        for (const QString &k : atStub + atService)
            ASSERT_TRUE(m_faxData->deleteRow(*m_faxData->findByCorrelation(k)));
        n += 5;
    }
}

TEST_F(StatusPollTest, UnreachableServersLeaveTheirRowsOpenAndThePollGoesOn)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2")}));
    add(key(1), at(9, 0));
    add(key(2), at(10, 0));
    add(key(3), at(11, 0));
    // Nothing listens on the IPv6 loopback address, and a row without a server cannot be asked.
    FaxRecord refused = *m_faxData->record(*m_faxData->findByCorrelation(key(1)));
    refused.correlation = key(4);
    refused.serverip = QStringLiteral("::1");
    ASSERT_TRUE(m_faxData->append(refused));
    ASSERT_TRUE(m_faxData->deleteRow(*m_faxData->findByCorrelation(key(1))));
    FaxRecord noServer = refused;
    noServer.correlation = key(5);
    noServer.serverip.clear();
    ASSERT_TRUE(m_faxData->append(noServer));

    ASSERT_TRUE(runPoll());
    EXPECT_EQ(statusOf(key(4)), FaxStatus::InProgress);
    EXPECT_EQ(statusOf(key(5)), FaxStatus::InProgress);
    EXPECT_EQ(statusOf(key(2)), 2);
    EXPECT_EQ(statusOf(key(3)), 2);
    EXPECT_EQ(m_tray.shown.size(), 2);
}

TEST_F(StatusPollTest, ARowDeletedDuringItsQueryIsNotWritten)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2"),
                          QStringLiteral("--status-delay"), QStringLiteral("300")}));
    add(key(1), at(10, 0));
    add(key(2), at(11, 0));

    QSignalSpy finished(m_poll.get(), &StatusPoll::finished);
    ASSERT_TRUE(m_poll->start());
    // The first query is under way once the poll has had its first turn.
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_faxData->deleteRow(*m_faxData->findByCorrelation(key(1))));
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 10000));

    // The service answered for the deleted fax, and the answer went nowhere.
    EXPECT_EQ(answeredKeys(), QStringList({key(1), key(2)}));
    EXPECT_FALSE(m_faxData->findByCorrelation(key(1)));
    EXPECT_EQ(m_faxData->rowCount(), 1);
    EXPECT_EQ(statusOf(key(2)), 2);
    ASSERT_EQ(m_tray.shown.size(), 1);
    EXPECT_EQ(m_tray.shown[0].text, QStringLiteral("15550100002@Anna"));
    FaxRegister reloaded(m_faxData->fileName());
    reloaded.LoadFaxData();
    EXPECT_EQ(reloaded.rowCount(), 1);
}

TEST_F(StatusPollTest, WithoutOpenFaxesNoConnectionIsMade)
{
    add(key(1), at(10, 0), 2);
    m_settings.serverip = QStringLiteral("127.0.0.1");
    m_settings.useSSL = false;
    m_settings.port = 1; // nothing is ever asked there
    const QByteArray before = readFile(m_faxData->fileName());
    ASSERT_TRUE(runPoll());
    EXPECT_EQ(readFile(m_faxData->fileName()), before);
    EXPECT_TRUE(m_tray.shown.isEmpty());
    // A second start while one runs is refused.
    ASSERT_TRUE(m_poll->start());
    EXPECT_FALSE(m_poll->start());
    ASSERT_TRUE(waitFor([&] { return !m_poll->isRunning(); }));
}

// The query connects as the submission does: TLS on SSLPORT with the certificate checked
// against CAFILE, and a certificate that fails the check is a failed query.
TEST_F(StatusPollTest, TlsQueriesCheckTheServerCertificate)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2")}));
    add(key(1), at(10, 0));
    m_settings.useSSL = true;
    m_settings.sslPort = m_sim.sslPort();

    ASSERT_TRUE(runPoll());
    EXPECT_EQ(statusOf(key(1)), FaxStatus::InProgress);
    EXPECT_TRUE(answeredKeys().isEmpty());

    m_settings.caFile = m_sim.caFile();
    ASSERT_TRUE(runPoll());
    EXPECT_EQ(statusOf(key(1)), 2);
    EXPECT_EQ(answeredKeys(), QStringList{key(1)});
}

// The cabinet shows that one message of a round as one error box.
class CabinetPollTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        QApplication::setQuitOnLastWindowClosed(false);
    }
};

TEST_F(CabinetPollTest, AnUnwritableRegisterIsOneBoxPerRound)
{
    FaxSimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--status-code"), QStringLiteral("2")}));
    writeFile(path(QStringLiteral("program/ini/params.ini")),
              "[COMM]\r\nSSL=0\r\nPORT=" + QByteArray::number(sim.plainPort()) + "\r\n");
    ManualClock clock;
    TestSupport::MessageBoxes boxes;
    CabinetCore core({}, std::make_unique<FakeTrayIcon>(), clock);
    // Shown as the cabinet window shows the core's failures.
    QObject::connect(&core, &CabinetCore::failed, &core,
                     [](const QString &message) { ShowException(nullptr, VelquinError(message)); });
    for (int n = 1; n <= 10; ++n) {
        FaxRecord fax = record(key(n));
        fax.serverip = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(core.cdsfaxdata().append(fax));
    }
    const QString folder = Folders::DataDir() + QStringLiteral("fax");
    ASSERT_TRUE(QDir().rename(folder, folder + u"-away"));
    writeFile(folder, "in the way");

    core.refresh();
    ASSERT_TRUE(core.pollRunning());
    ASSERT_TRUE(waitFor([&] { return !core.pollRunning(); }));
    ASSERT_EQ(boxes.asked.size(), 1) << boxes.texts().join(u'\n').toStdString();
    EXPECT_EQ(boxes.asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(boxes.asked[0].text.startsWith(QStringLiteral("Unable to write to ") +
                                               faxDataFilePath() + u": "))
        << boxes.asked[0].text.toStdString();
    EXPECT_FALSE(core.cdsfaxdata().hasFaxesInProgress());

    // The next round finds nothing open, writes nothing, and shows nothing.
    clock.advance(60000ms);
    ASSERT_TRUE(core.pollRunning());
    ASSERT_TRUE(waitFor([&] { return !core.pollRunning(); }));
    EXPECT_EQ(boxes.asked.size(), 1);
    QFile::remove(folder);
    ASSERT_TRUE(QDir().rename(folder + u"-away", folder));
}
