#include "cabinet/faxlistmodel.h"
#include "cabinet/statuspoll.h"
#include "cabinet/trayballoons.h"
#include "faxsimprocess.h"
#include "recordingtray.h"
#include "register/faxregister.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;

using namespace RegisterTestData;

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
        fFaxData = std::make_unique<TFaxRegister>(path(QStringLiteral("fax/faxdata.xml")));
        fFaxData->LoadFaxData();
        fList = std::make_unique<TFaxListModel>(*fFaxData, statusIni());
        fPoll = std::make_unique<TStatusPoll>(*fFaxData, fTray, statusIni(),
                                              [this] { return fSettings; });
    }

    QString statusIni() const { return path(QStringLiteral("ini/Status.ini")); }

    bool startSim(const QStringList &options)
    {
        if (!fSim.start(options))
            return false;
        fSettings.useSSL = false;
        fSettings.port = fSim.plainPort();
        return true;
    }

    // A fax taken by the local service, recorded at the given time.
    void add(const QString &correlation, const QDateTime &submitted,
             qint32 status = FaxStatus::InProgress)
    {
        FaxRecord r = record(correlation, status, submitted);
        r.recip = QStringLiteral("1555010%1@Anna").arg(correlation.right(4));
        r.serverip = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(fFaxData->Append(r));
    }
    qint32 statusOf(const QString &correlation) const
    {
        return fFaxData->Record(*fFaxData->FindByCorrelation(correlation))->status;
    }
    // The correlation keys the service answered, in order.
    QStringList answeredKeys() const
    {
        QStringList keys;
        const QByteArray log = readFile(fSim.recordsDir() + u"/status-queries.txt");
        for (const QByteArray &line : log.split('\n'))
            if (!line.isEmpty())
                keys << QString::fromLatin1(line.split(' ').first());
        return keys;
    }
    [[nodiscard]] bool runPoll()
    {
        QSignalSpy finished(fPoll.get(), &TStatusPoll::Finished);
        if (!fPoll->Start())
            return false;
        return waitFor([&] { return finished.count() == 1; }, 10000);
    }

    FaxSimProcess fSim;
    ConnectionSettings fSettings;
    RecordingTray fTray;
    std::unique_ptr<TFaxRegister> fFaxData;
    std::unique_ptr<TFaxListModel> fList;
    std::unique_ptr<TStatusPoll> fPoll;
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
    EXPECT_EQ(fTray.shown, expected);
    // The file holds the answers, and the list shows them.
    TFaxRegister reloaded(fFaxData->FileName());
    reloaded.LoadFaxData();
    EXPECT_FALSE(reloaded.HasFaxesInProgress());
    ASSERT_EQ(fList->rowCount(), 3);
    EXPECT_EQ(fList->index(0, TFaxListModel::StatusColumn).data().toString(),
              QStringLiteral("Sent"));

    // Settled faxes are not asked about again.
    ASSERT_TRUE(runPoll());
    EXPECT_EQ(answeredKeys().size(), 2);
}

TEST_F(StatusPollTest, AnAnswerStillInProgressIsStoredWithoutABalloon)
{
    ASSERT_TRUE(startSim({}));
    add(key(1), at(10, 0));
    ASSERT_TRUE(runPoll());
    EXPECT_EQ(answeredKeys(), QStringList{key(1)});
    EXPECT_EQ(statusOf(key(1)), FaxStatus::InProgress);
    EXPECT_TRUE(fTray.shown.isEmpty());
}

TEST_F(StatusPollTest, ASilentServerIsAFailedQueryAfterTheBoundedWait)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-silent")}));
    add(key(1), at(10, 0));
    fPoll->setTimeouts(3000, 300);

    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(runPoll());
    EXPECT_GE(elapsed.elapsed(), 300);
    EXPECT_EQ(statusOf(key(1)), FaxStatus::InProgress);
    EXPECT_TRUE(fTray.shown.isEmpty());
    EXPECT_FALSE(fPoll->IsRunning());
}

TEST_F(StatusPollTest, UnreachableServersLeaveTheirRowsOpenAndThePollGoesOn)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2")}));
    add(key(1), at(9, 0));
    add(key(2), at(10, 0));
    add(key(3), at(11, 0));
    // Nothing listens on the IPv6 loopback address, and a row without a server cannot be asked.
    FaxRecord refused = *fFaxData->Record(*fFaxData->FindByCorrelation(key(1)));
    refused.correlation = key(4);
    refused.serverip = QStringLiteral("::1");
    ASSERT_TRUE(fFaxData->Append(refused));
    ASSERT_TRUE(fFaxData->Delete(*fFaxData->FindByCorrelation(key(1))));
    FaxRecord noServer = refused;
    noServer.correlation = key(5);
    noServer.serverip.clear();
    ASSERT_TRUE(fFaxData->Append(noServer));

    ASSERT_TRUE(runPoll());
    EXPECT_EQ(statusOf(key(4)), FaxStatus::InProgress);
    EXPECT_EQ(statusOf(key(5)), FaxStatus::InProgress);
    EXPECT_EQ(statusOf(key(2)), 2);
    EXPECT_EQ(statusOf(key(3)), 2);
    EXPECT_EQ(fTray.shown.size(), 2);
}

TEST_F(StatusPollTest, ARowDeletedDuringItsQueryIsNotWritten)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2"),
                          QStringLiteral("--status-delay"), QStringLiteral("300")}));
    add(key(1), at(10, 0));
    add(key(2), at(11, 0));

    QSignalSpy finished(fPoll.get(), &TStatusPoll::Finished);
    ASSERT_TRUE(fPoll->Start());
    // The first query is under way once the poll has had its first turn.
    QCoreApplication::processEvents();
    ASSERT_TRUE(fFaxData->Delete(*fFaxData->FindByCorrelation(key(1))));
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 10000));

    // The service answered for the deleted fax, and the answer went nowhere.
    EXPECT_EQ(answeredKeys(), QStringList({key(1), key(2)}));
    EXPECT_FALSE(fFaxData->FindByCorrelation(key(1)));
    EXPECT_EQ(fFaxData->RowCount(), 1);
    EXPECT_EQ(statusOf(key(2)), 2);
    ASSERT_EQ(fTray.shown.size(), 1);
    EXPECT_EQ(fTray.shown[0].text, QStringLiteral("15550100002@Anna"));
    TFaxRegister reloaded(fFaxData->FileName());
    reloaded.LoadFaxData();
    EXPECT_EQ(reloaded.RowCount(), 1);
}

TEST_F(StatusPollTest, WithoutOpenFaxesNoConnectionIsMade)
{
    add(key(1), at(10, 0), 2);
    fSettings.serverip = QStringLiteral("127.0.0.1");
    fSettings.useSSL = false;
    fSettings.port = 1; // nothing is ever asked there
    const QByteArray before = readFile(fFaxData->FileName());
    ASSERT_TRUE(runPoll());
    EXPECT_EQ(readFile(fFaxData->FileName()), before);
    EXPECT_TRUE(fTray.shown.isEmpty());
    // A second start while one runs is refused.
    ASSERT_TRUE(fPoll->Start());
    EXPECT_FALSE(fPoll->Start());
    ASSERT_TRUE(waitFor([&] { return !fPoll->IsRunning(); }));
}

// The query connects as the submission does: TLS on SSLPORT with the certificate checked
// against CAFILE, and a certificate that fails the check is a failed query.
TEST_F(StatusPollTest, TlsQueriesCheckTheServerCertificate)
{
    ASSERT_TRUE(startSim({QStringLiteral("--status-code"), QStringLiteral("2")}));
    add(key(1), at(10, 0));
    fSettings.useSSL = true;
    fSettings.sslPort = fSim.sslPort();

    ASSERT_TRUE(runPoll());
    EXPECT_EQ(statusOf(key(1)), FaxStatus::InProgress);
    EXPECT_TRUE(answeredKeys().isEmpty());

    fSettings.caFile = fSim.caFile();
    ASSERT_TRUE(runPoll());
    EXPECT_EQ(statusOf(key(1)), 2);
    EXPECT_EQ(answeredKeys(), QStringList{key(1)});
}
