/*
 * Runs SubmissionClient end to end against a fax service simulator process and small in-process
 * servers. Each run checks the outcome, the status and progress lines shown, the pages asked for
 * and what the server recorded. Each test writes a [COMM] section into a temporary params.ini,
 * reads ConnectionSettings back from it, and builds a SubmissionRequest whose pages callback logs
 * every index asked. submit() drives one client to its finished signal on a WatchedClock, then
 * checks that no queued call and no running timer remains.
 */
#include "common/correlation.h"
#include "common/inifile.h"
#include "common/velquinerror.h"
#include "faxsimprocess.h"
#include "manualclock.h"
#include "sending/submissionclient.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using TestSupport::writeFile;
using Outcome = SubmissionResult::Outcome;

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
// Nothing listens on the IPv6 loopback address (the fax service takes 127.0.0.1 only), so a
// connection there is refused at once.
const QString DeadHost = QStringLiteral("::1");

// Builds a block that starts with the tag and index, such as "PAGE2:", and is filled with letters
// up to size. Every page and cover therefore differs, so a block that is swapped, cut or repeated
// shows in a comparison. A size shorter than the prefix leaves the prefix whole.
QByteArray makeBlock(const char *tag, int index, qsizetype size)
{
    QByteArray bytes = QByteArray(tag) + QByteArray::number(index) + ':';
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes.append(static_cast<char>('a' + (bytes.size() * 7 + index) % 26));
    return bytes;
}

// Numbers run from 15550101000 upward, so tests can rely on the first entry being 15550101000 and
// the tenth 15550101009.
QStringList entries(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("1555010%1@Recipient %2").arg(1000 + i).arg(i);
    return list;
}

// What one submission showed and reported.
struct Observed
{
    SubmissionResult result;
    QStringList lines;
    QStringList progress;
    qsizetype linesAtReady = -1;         // status lines shown when ready() came
    qsizetype linesAtFirstProgress = -1; // status lines shown when the progress line came
    // Page indices the request's pages callback was asked for, in order; the cover page is never
    // among them.
    QList<int> pagesAsked;
    // Wall time from start() to finished, used by the checks on time-outs that run on the system
    // clock.
    qint64 elapsedMs = 0;
    bool finished = false;
};

// The system's clock, keeping count of the timers made on it that are running: a client whose
// timers are all stopped has no bound left to run out.
class WatchedClock : public Clock
{
public:
    std::chrono::milliseconds now() const override { return Clock::system().now(); }
    // Wraps each system timer so it registers itself with this clock; the client owns the wrapper,
    // and the clock only lists it.
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<WatchedTimer>(*this,
                                              Clock::system().createTimer(std::move(onTimeout)));
    }
    // Counts the listed timers running now; stopped timers that still exist are not counted.
    int activeTimers() const
    {
        return static_cast<int>(std::ranges::count_if(
            m_timers, [](const WatchedTimer *timer) { return timer->isActive(); }));
    }

private:
    // Forwards every call to the system timer and keeps the clock's list in step with its own
    // lifetime. It is added on construction and erased on destruction, so the list never holds a
    // destroyed timer.
    class WatchedTimer : public Timer
    {
    public:
        WatchedTimer(WatchedClock &clock, std::unique_ptr<Timer> timer)
            : m_clock(clock), m_timer(std::move(timer))
        {
            m_clock.m_timers.push_back(this);
        }
        ~WatchedTimer() override { std::erase(m_clock.m_timers, this); }

        void setInterval(int ms) override { m_timer->setInterval(ms); }
        int interval() const override { return m_timer->interval(); }
        void start() override { m_timer->start(); }
        void stop() override { m_timer->stop(); }
        bool isActive() const override { return m_timer->isActive(); }

    private:
        WatchedClock &m_clock;
        std::unique_ptr<Timer> m_timer;
    };

    // Not owning; each entry is removed by its timer's destructor, so the clock must outlive every
    // timer it made.
    std::vector<WatchedTimer *> m_timers;
};

} // namespace

class SubmissionTest : public TestSupport::TempDirTest
{
protected:
    // The installation directory inside the test's temporary directory, ending in '/' so file
    // paths can be appended.
    QString programDir() const { return path(QStringLiteral("prog")) + u'/'; }
    QString iniPath() const { return programDir() + u"ini/params.ini"; }

    // Writes the installation's [COMM] section and reads the settings back from it.
    ConnectionSettings settings(const QByteArray &comm)
    {
        // Each of the caller's lines must already end in CRLF, matching the section header.
        writeFile(iniPath(), "[COMM]\r\n" + comm);
        return ReadConnectionSettings(programDir());
    }
    // SSL=0 and PORT set to the simulator's plain port.
    QByteArray plainTo(const QString &host) const
    {
        return "SERVERIP=" + host.toUtf8() +
               "\r\nSSL=0\r\nPORT=" + QByteArray::number(sim.plainPort()) + "\r\n";
    }
    // SSL=1 with the simulator's TLS port but no CAFILE, so its certificate is trusted only when a
    // test adds CAFILE or turns VERIFYPEER off.
    QByteArray tlsTo(const QString &host) const
    {
        return "SERVERIP=" + host.toUtf8() +
               "\r\nSSL=1\r\nSSLPORT=" + QByteArray::number(sim.sslPort()) + "\r\n";
    }

    // Fills a request with fixed credentials and subject; the cover-page test starts the simulator
    // with the same user and password. The pages callback captures the fixture, logs the index
    // into m_pagesAsked and returns a block of pageSize bytes.
    SubmissionRequest request(const ConnectionSettings &s, const QStringList &to, int pages,
                              qsizetype pageSize = 40000)
    {
        SubmissionRequest r;
        r.settings = s;
        r.username = QStringLiteral("alice");
        r.password = QStringLiteral("s3cret!");
        r.subject = QStringLiteral("Report");
        r.entries = to;
        r.correlation = NewCorrelationId();
        r.pageCount = pages;
        r.pages = [this, pageSize](int page) {
            m_pagesAsked << page;
            return makeBlock("PAGE", page, pageSize);
        };
        return r;
    }

    // Runs one submission to its end and returns what it showed. onReady runs inside the ready
    // handler, so a test can act on the client before the first block goes out.
    Observed submit(SubmissionRequest r, int readTimeoutMs = SubmissionClient::DefaultReadTimeoutMs,
                    const std::function<void(SubmissionClient &)> &onReady = {},
                    int connectTimeoutMs = SubmissionClient::DefaultConnectTimeoutMs)
    {
        Observed run;
        m_pagesAsked.clear();
        // Declared before the client so it is destroyed after it, and the client's timers erase
        // themselves from a clock that still exists.
        WatchedClock timers;
        SubmissionClient client(timers);
        client.setTimeouts(connectTimeoutMs, readTimeoutMs);
        // Taken from the fixture field, so a test sets stallTimeoutMs before calling submit.
        client.setStallTimeout(stallTimeoutMs);
        QObject::connect(&client, &SubmissionClient::statusLine, &client,
                         [&run](const QString &line) { run.lines << line; });
        QObject::connect(&client, &SubmissionClient::progressLine, &client,
                         [&run](const QString &line) {
                             // Only the first progress line records its position, to check that it
                             // sits right after the line that announced the sending.
                             if (run.progress.isEmpty())
                                 run.linesAtFirstProgress = run.lines.size();
                             run.progress << line;
                         });
        QObject::connect(&client, &SubmissionClient::ready, &client, [&] {
            run.linesAtReady = run.lines.size();
            if (onReady)
                onReady(client);
        });
        QObject::connect(&client, &SubmissionClient::finished, &client,
                         [&run](const SubmissionResult &result) {
                             EXPECT_FALSE(run.finished) << "finished twice";
                             run.result = result;
                             run.finished = true;
                         });
        QElapsedTimer clock;
        clock.start();
        client.start(std::move(r));
        // A run that never finishes fails here after 60 s instead of hanging the suite.
        EXPECT_TRUE(TestSupport::waitFor([&] { return run.finished; }, 60000));
        run.elapsedMs = clock.elapsed();
        EXPECT_FALSE(client.isRunning());
        run.pagesAsked = m_pagesAsked;
        // Nothing may follow the end: nothing queued comes, and no bound is left to run out.
        TestSupport::runQueued();
        EXPECT_EQ(timers.activeTimers(), 0);
        return run;
    }

    // Started by each test with the options it needs; tests that use their own servers leave it
    // unstarted.
    FaxSimProcess sim;
    QList<int> m_pagesAsked;
    int stallTimeoutMs = SubmissionClient::DefaultStallTimeoutMs;
};

// The lines of a run that connects but sends no block: no "Sending" line comes between connecting
// and disconnecting.
static const QStringList ClosingOnly = {
    QStringLiteral("Connecting...please wait..."), QStringLiteral("Connected."),
    QStringLiteral("Disconnecting..."), QStringLiteral("Disconnected.")};

TEST_F(SubmissionTest, FaxWithCoverGoesOutWholeCoverFirst)
{
    // The simulator accepts only these credentials, the same ones request() writes.
    ASSERT_TRUE(sim.start({QStringLiteral("--user"), QStringLiteral("alice"),
                           QStringLiteral("--password"), QStringLiteral("s3cret!")}));
    SubmissionRequest r =
        request(settings(plainTo(Loopback)),
                {QStringLiteral("15550100123@Anna Müller"), QStringLiteral("15550100124@Bob"),
                 QStringLiteral("1 555 0100 125@Carl")},
                3);
    // Characters outside ASCII in the subject and names are recorded by the server as '?', as the
    // checks below show.
    r.subject = QString::fromUtf16(u"Quarterly report \u2013 Zoë");
    const QByteArray cover = makeBlock("COVER", 0, 70000);
    // The 70000-byte cover goes out as the first block, before the three 40000-byte pages.
    r.coverPage = cover;
    const QString correlation = r.correlation;
    const Observed run = submit(std::move(r));

    EXPECT_EQ(run.result.outcome, Outcome::Submitted) << run.result.errorMessage.toStdString();
    EXPECT_EQ(run.result.host, Loopback);
    // numberPart is the last entry's number with its blanks removed.
    EXPECT_EQ(run.result.numberPart, QStringLiteral("15550100125"));
    EXPECT_TRUE(run.result.ready);
    EXPECT_EQ(run.result.blocksSent, 4);
    // Each block adds four bytes to its data: 4 * 4 + 70000 + 3 * 40000 = 190016, the figure the
    // last progress line shows.
    EXPECT_EQ(run.result.bytesSent, 4 * 4 + 70000 + 3 * 40000);
    EXPECT_EQ(run.lines,
              QStringList({QStringLiteral("Connecting...please wait..."),
                           QStringLiteral("Connected."), QStringLiteral("Sending Cover Page..."),
                           QStringLiteral("Sending your fax. Please wait..."),
                           QStringLiteral("Sending Done."), QStringLiteral("Disconnecting..."),
                           QStringLiteral("Disconnected.")}));
    EXPECT_EQ(run.linesAtReady, 2) << "ready() comes after READY and before the cover page";
    // The callback is asked only for zero-based page indices; the cover comes from coverPage.
    EXPECT_EQ(run.pagesAsked, QList<int>({0, 1, 2}));
    // One progress line, right after "Sending Cover Page...", filled in place.
    EXPECT_EQ(run.linesAtFirstProgress, 3);
    ASSERT_FALSE(run.progress.isEmpty());
    // Progress counts the cover as a page, so three pages plus a cover read as 4.
    EXPECT_EQ(run.progress.first(), QStringLiteral("Sending page 1 of 4, 0 bytes sent"));
    EXPECT_EQ(run.progress.last(), QStringLiteral("4 of 4 pages sent, %1 bytes").arg(190016));

    // The simulator's record of its first submission. Its blocks are numbered from 1, so the cover
    // is block 1 and page 0 is block 2.
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("transport")), QStringLiteral("plain"));
    EXPECT_EQ(got->value(QStringLiteral("user")), QStringLiteral("alice"));
    EXPECT_EQ(got->value(QStringLiteral("password-matches")), QStringLiteral("yes"));
    EXPECT_EQ(got->value(QStringLiteral("subject")), QStringLiteral("Quarterly report ? Zo?"));
    EXPECT_EQ(
        got->values(QStringLiteral("entry")),
        QStringList({QStringLiteral("15550100123@Anna M?ller"), QStringLiteral("15550100124@Bob"),
                     QStringLiteral("1 555 0100 125@Carl")}));
    // The header announced 4 pages, the cover included.
    EXPECT_EQ(got->value(QStringLiteral("pages")), QStringLiteral("4"));
    EXPECT_EQ(got->value(QStringLiteral("correlation")), correlation);
    EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("4"));
    EXPECT_EQ(got->block(1), cover);
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(got->block(page + 2), makeBlock("PAGE", page, 40000)) << page;
    // The simulator reports only whether the password matched; the password itself must not appear
    // in the recorded header.
    EXPECT_EQ(got->headerText().indexOf(QStringLiteral("s3cret")), -1);
}

TEST_F(SubmissionTest, FaxWithoutCoverAddsProgressLineAfterSendingLine)
{
    ASSERT_TRUE(sim.start());
    const Observed run = submit(request(settings(plainTo(Loopback)), entries(1), 2, 100));
    EXPECT_EQ(run.result.outcome, Outcome::Submitted);
    // Without a cover there is no "Sending Cover Page..." line. After the two connect lines the
    // sending line comes first, and the progress line follows it at index 3.
    EXPECT_EQ(run.lines.mid(2),
              QStringList({QStringLiteral("Sending your fax. Please wait..."),
                           QStringLiteral("Sending Done."), QStringLiteral("Disconnecting..."),
                           QStringLiteral("Disconnected.")}));
    EXPECT_EQ(run.linesAtFirstProgress, 3);
    ASSERT_FALSE(run.progress.isEmpty());
    EXPECT_EQ(run.progress.first(), QStringLiteral("Sending page 1 of 2, 0 bytes sent"));
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("pages")), QStringLiteral("2"));
    EXPECT_EQ(got->block(1), makeBlock("PAGE", 0, 100));
    EXPECT_EQ(got->block(2), makeBlock("PAGE", 1, 100));
}

TEST_F(SubmissionTest, TlsWithTheServiceCertificateTrusted)
{
    ASSERT_TRUE(sim.start());
    // The result's host is the name as written in SERVERIP, whether an address or "localhost".
    // Both names must pass the certificate check once CAFILE names the simulator's CA.
    for (const QString &host : {Loopback, QStringLiteral("localhost")}) {
        const ConnectionSettings s =
            settings(tlsTo(host) + "CAFILE=" + sim.caFile().toUtf8() + "\r\n");
        SubmissionRequest r = request(s, entries(2), 3);
        r.coverPage = makeBlock("COVER", 0, 5000);
        const Observed run = submit(std::move(r));
        EXPECT_EQ(run.result.outcome, Outcome::Submitted)
            << host.toStdString() << ": " << run.result.errorMessage.toStdString();
        EXPECT_EQ(run.result.host, host);
    }
    for (int n = 1; n <= 2; ++n) {
        const auto got = sim.waitForSubmission(n);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->value(QStringLiteral("transport")), QStringLiteral("tls"));
        EXPECT_EQ(got->block(1), makeBlock("COVER", 0, 5000));
        // Block 4 is the third page, with the cover at 1 and pages at 2 to 4.
        EXPECT_EQ(got->block(4), makeBlock("PAGE", 2, 40000));
    }
}

TEST_F(SubmissionTest, UntrustedCertificateStopsBeforeAnythingIsSent)
{
    ASSERT_TRUE(sim.start());
    // Without CAFILE the simulator's certificate is not trusted, so the run fails after
    // "Connecting..." with no "Connected." line.
    const Observed run = submit(request(settings(tlsTo(Loopback)), entries(1), 1));
    EXPECT_EQ(run.result.outcome, Outcome::Failed);
    EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("certificate")), -1)
        << run.result.errorMessage.toStdString();
    EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("CAFILE")), -1);
    EXPECT_EQ(run.lines,
              QStringList({QStringLiteral("Connecting...please wait..."),
                           QStringLiteral("Disconnecting..."), QStringLiteral("Disconnected.")}));
    // The service has seen the refused handshake end.
    ASSERT_TRUE(TestSupport::waitFor(
        [&] { return sim.logLines(QStringLiteral("TLS connection failed")) > 0; }));
    // Read after the service logged the failed handshake, so the count covers that connection.
    EXPECT_EQ(sim.submissionCount(), 0);

    // With the check switched off explicitly the same server is used.
    const Observed unchecked =
        submit(request(settings(tlsTo(Loopback) + "VERIFYPEER=0\r\n"), entries(1), 1));
    EXPECT_EQ(unchecked.result.outcome, Outcome::Submitted)
        << unchecked.result.errorMessage.toStdString();
}

TEST_F(SubmissionTest, CertificateForAnotherHostIsRefused)
{
    ASSERT_TRUE(sim.start({QStringLiteral("--cert-name"), QStringLiteral("fax.other.example")}));
    const ConnectionSettings s =
        settings(tlsTo(Loopback) + "CAFILE=" + sim.caFile().toUtf8() + "\r\n");
    const Observed run = submit(request(s, entries(1), 1));
    EXPECT_EQ(run.result.outcome, Outcome::Failed);
    EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("certificate")), -1);
    ASSERT_TRUE(TestSupport::waitFor(
        [&] { return sim.logLines(QStringLiteral("TLS connection failed")) > 0; }));
    EXPECT_EQ(sim.submissionCount(), 0);
}

TEST_F(SubmissionTest, RefusedCredentialsEndBeforeTheHeader)
{
    // The simulator expects a different password, so it refuses the credentials.
    ASSERT_TRUE(sim.start({QStringLiteral("--password"), QStringLiteral("other")}));
    SubmissionRequest r = request(settings(plainTo(Loopback)), entries(3), 2);
    r.coverPage = makeBlock("COVER", 0, 100);
    const Observed run = submit(std::move(r));
    EXPECT_EQ(run.result.outcome, Outcome::NotAuthorised);
    EXPECT_EQ(run.result.host, Loopback);
    EXPECT_EQ(run.result.numberPart, QStringLiteral("15550101000")); // the first entry
    EXPECT_EQ(run.lines, ClosingOnly);
    // The exchange ends before the header: no page is asked, ready() never comes, and the server
    // records no subject.
    EXPECT_TRUE(run.pagesAsked.isEmpty());
    EXPECT_EQ(run.linesAtReady, -1);
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("credentials")), QStringLiteral("refused"));
    EXPECT_EQ(got->value(QStringLiteral("password-matches")), QStringLiteral("no"));
    EXPECT_EQ(got->value(QStringLiteral("subject")), QString());
}

TEST_F(SubmissionTest, AnswerOtherThanReadySendsNoBlockYetSubmits)
{
    // The simulator's second reply is set to something other than the answer that lets blocks go.
    // No block is sent, yet the submission counts as made.
    ASSERT_TRUE(sim.start({QStringLiteral("--reply2"), QStringLiteral("ready")}));
    SubmissionRequest r = request(settings(plainTo(Loopback)), entries(2), 3);
    r.coverPage = makeBlock("COVER", 0, 100);
    const Observed run = submit(std::move(r));
    EXPECT_EQ(run.result.outcome, Outcome::Submitted);
    EXPECT_FALSE(run.result.ready);
    EXPECT_EQ(run.result.blocksSent, 0);
    EXPECT_EQ(run.result.numberPart, QStringLiteral("15550101001")); // the last entry sent
    EXPECT_EQ(run.lines, ClosingOnly);
    EXPECT_EQ(run.linesAtReady, -1);
    EXPECT_TRUE(run.pagesAsked.isEmpty());
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    // The header still announced 4 pages (3 plus the cover), though no block followed.
    EXPECT_EQ(got->value(QStringLiteral("pages")), QStringLiteral("4"));
    EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("0"));
}

TEST_F(SubmissionTest, SilentServerCountsAsEmptyReplies)
{
    ASSERT_TRUE(sim.start({QStringLiteral("--silent"), QStringLiteral("reply1"),
                           QStringLiteral("--silent"), QStringLiteral("reply2")}));
    // Both replies are withheld. With a 300 ms read time-out each is taken as an empty reply, so
    // the run lasts at least 600 ms and still submits without blocks.
    const Observed run = submit(request(settings(plainTo(Loopback)), entries(1), 2), 300);
    EXPECT_EQ(run.result.outcome, Outcome::Submitted);
    EXPECT_EQ(run.result.blocksSent, 0);
    EXPECT_GE(run.elapsedMs, 600); // two read time-outs
    EXPECT_EQ(run.lines, ClosingOnly);
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    // The subject was recorded, so the header went out after the first reply timed out.
    EXPECT_EQ(got->value(QStringLiteral("subject")), QStringLiteral("Report"));
    EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("0"));
}

TEST_F(SubmissionTest, OverlongReplyLineEndsWithAnError)
{
    // A first reply of 20000 bytes exceeds the 16384-byte limit the error names. The run ends
    // before the header, so no subject is recorded.
    ASSERT_TRUE(sim.start({QStringLiteral("--long-reply1"), QStringLiteral("20000")}));
    const Observed run = submit(request(settings(plainTo(Loopback)), entries(1), 1));
    EXPECT_EQ(run.result.outcome, Outcome::Failed);
    EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("16384")), -1)
        << run.result.errorMessage.toStdString();
    EXPECT_EQ(run.lines, ClosingOnly);
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("subject")), QString());
}

TEST_F(SubmissionTest, ServerClosingDuringAPageEndsWithAnError)
{
    // The simulator closes the connection while block 2 is arriving.
    ASSERT_TRUE(sim.start({QStringLiteral("--close-in-block"), QStringLiteral("2")}));
    // More than the connection's buffers hold, so the cut is seen while writing.
    const Observed run =
        submit(request(settings(plainTo(Loopback)), entries(1), 12, 2 * 1024 * 1024));
    EXPECT_EQ(run.result.outcome, Outcome::Failed);
    EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("lost while sending")), -1)
        << run.result.errorMessage.toStdString();
    // Fewer than all 12 blocks are counted and there is no "Sending Done." line, yet the closing
    // lines still come.
    EXPECT_LT(run.result.blocksSent, 12);
    EXPECT_EQ(run.lines.mid(run.lines.size() - 2),
              QStringList({QStringLiteral("Disconnecting..."), QStringLiteral("Disconnected.")}));
    EXPECT_FALSE(run.lines.contains(QStringLiteral("Sending Done.")));
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("cut")), QStringLiteral("yes"));
}

TEST_F(SubmissionTest, ServerThatStopsReadingEndsTheTransferAfterTheStallTime)
{
    // More than the connection's buffers hold, so the writes back up.
    const int pages = 12;
    const qsizetype pageSize = 2 * 1024 * 1024;
    // A server that keeps reading is never cut off, however long the whole transfer takes.
    stallTimeoutMs = 2000;
    {
        // A simulator of its own in an inner scope, stopped before sim starts. It reads and
        // discards every block, so the 8 MiB fax goes through under a 2000 ms stall bound.
        FaxSimProcess reading;
        ASSERT_TRUE(reading.start({QStringLiteral("--discard-blocks")}));
        const ConnectionSettings s = settings("SERVERIP=127.0.0.1\r\nSSL=0\r\nPORT=" +
                                              QByteArray::number(reading.plainPort()) + "\r\n");
        const Observed run = submit(request(s, entries(1), 4, pageSize));
        EXPECT_EQ(run.result.outcome, Outcome::Submitted) << run.result.errorMessage.toStdString();
        EXPECT_EQ(run.result.blocksSent, 4);
    }

    // The stall bound counts time without progress: 500 ms, against a server that stops reading
    // after READY.
    stallTimeoutMs = 500;
    ASSERT_TRUE(sim.start({QStringLiteral("--stall-after-ready")}));
    const Observed run = submit(request(settings(plainTo(Loopback)), entries(1), pages, pageSize));
    EXPECT_EQ(run.result.outcome, Outcome::Failed);
    EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("stopped taking the fax")), -1)
        << run.result.errorMessage.toStdString();
    // The message names the host that stopped taking the fax.
    EXPECT_NE(run.result.errorMessage.indexOf(Loopback), -1);
    EXPECT_GT(run.result.bytesSent, 0);
    EXPECT_LT(run.result.blocksSent, pages);
    EXPECT_GE(run.elapsedMs, 500);
    // The run waits at least the 500 ms bound and still ends well within 20 s.
    EXPECT_LT(run.elapsedMs, 20000);
    EXPECT_FALSE(run.lines.contains(QStringLiteral("Sending Done.")));
    EXPECT_EQ(run.lines.mid(run.lines.size() - 2),
              QStringList({QStringLiteral("Disconnecting..."), QStringLiteral("Disconnected.")}));
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    // The simulator recorded the stall and took no block.
    EXPECT_EQ(got->value(QStringLiteral("stalled")), QStringLiteral("yes"));
    EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("0"));
}

// A small fax fits in the connection's buffers whole: every block is written at once, yet a
// server that stopped reading after READY has not taken it. The transfer ends with the stall error
// (nothing to record), plain and over TLS, while a server that reads gets the same fax as before.
TEST_F(SubmissionTest, SmallFaxToAServerThatStopsReadingIsNotTakenForSent)
{
    // TLS cases are skipped when no TLS library is present.
    const bool tls = QSslSocket::supportsSsl();
    const int pages = 3;
    // Much less than the sending side's buffers, more than the stalled side's receive window.
    const qsizetype pageSize = 300 * 1024;
    stallTimeoutMs = 600;

    struct Case
    {
        const char *name;
        bool tls;
        bool stall;
    };
    const Case cases[] = {
        {"plain, stalled", false, true},
        {"plain, reading", false, false},
        {"TLS, stalled", true, true},
        {"TLS, reading", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tls && !tls)
            continue;
        FaxSimProcess server;
        ASSERT_TRUE(server.start(c.stall ? QStringList{QStringLiteral("--stall-after-ready")}
                                         : QStringList{}));
        const QByteArray comm = c.tls
                                    ? QByteArray("SERVERIP=127.0.0.1\r\nSSL=1\r\nSSLPORT=" +
                                                 QByteArray::number(server.sslPort()) +
                                                 "\r\nCAFILE=" + server.caFile().toUtf8() + "\r\n")
                                    : QByteArray("SERVERIP=127.0.0.1\r\nSSL=0\r\nPORT=" +
                                                 QByteArray::number(server.plainPort()) + "\r\n");
        const Observed run = submit(request(settings(comm), entries(1), pages, pageSize));
        const auto got = server.waitForSubmission(1);
        ASSERT_TRUE(got);
        // When stalled, completed writes must not make the run Submitted; it waits the 600 ms
        // stall bound and then fails.
        if (c.stall) {
            EXPECT_EQ(run.result.outcome, Outcome::Failed);
            EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("stopped taking the fax")), -1)
                << run.result.errorMessage.toStdString();
            // Every block went to the connection; the server took none of them.
            EXPECT_EQ(run.result.blocksSent, pages);
            EXPECT_FALSE(run.lines.contains(QStringLiteral("Sending Done.")));
            EXPECT_GE(run.elapsedMs, stallTimeoutMs);
            EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("0"));
        } else {
            EXPECT_EQ(run.result.outcome, Outcome::Submitted)
                << run.result.errorMessage.toStdString();
            EXPECT_TRUE(run.lines.contains(QStringLiteral("Sending Done.")));
            EXPECT_EQ(got->value(QStringLiteral("blocks")), QString::number(pages));
            // The last block is the last page, at block number pages, since there is no cover.
            EXPECT_EQ(got->block(pages), makeBlock("PAGE", pages - 1, pageSize));
        }
        EXPECT_EQ(
            run.lines.mid(run.lines.size() - 2),
            QStringList({QStringLiteral("Disconnecting..."), QStringLiteral("Disconnected.")}));
    }
}

TEST_F(SubmissionTest, CancelStopsAStalledTransferAtOnceWithoutAnOutcome)
{
    ASSERT_TRUE(sim.start({QStringLiteral("--stall-after-ready")}));
    // A manual clock, so the stall bound passes only when the test advances it.
    ManualClock clock;
    SubmissionClient client(clock);
    QStringList progress;
    bool finished = false;
    QObject::connect(&client, &SubmissionClient::progressLine, &client,
                     [&progress](const QString &text) { progress << text; });
    QObject::connect(&client, &SubmissionClient::finished, &client,
                     [&finished](const SubmissionResult &) { finished = true; });
    client.start(request(settings(plainTo(Loopback)), entries(1), 12, 2 * 1024 * 1024));
    // The first progress line shows the transfer has begun.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !progress.isEmpty(); }));
    // The service stops reading once it has said READY; the transfer waits on the stall bound.
    ASSERT_TRUE(TestSupport::waitFor(
        [&] { return sim.logLines(QStringLiteral("nothing more is read")) == 1; }));
    // Lets queued work run first, so any timer it starts is running when the clock is advanced.
    TestSupport::runQueued();
    // One millisecond short of the default stall bound, so the client is still waiting.
    clock.advance(std::chrono::milliseconds(SubmissionClient::DefaultStallTimeoutMs - 1));
    ASSERT_TRUE(client.isRunning());

    // cancel ends the run at once, with no finished signal.
    client.cancel();
    EXPECT_FALSE(client.isRunning());
    const qsizetype progressAtCancel = progress.size();
    // Past every bound the client has: nothing is left to fire.
    TestSupport::runQueued();
    // A minute on the clock passes every bound; no progress line and no finished signal may
    // follow.
    clock.advance(std::chrono::minutes(1));
    TestSupport::runQueued();
    EXPECT_FALSE(finished);
    EXPECT_EQ(progress.size(), progressAtCancel);
    client.cancel(); // a second time does nothing
    EXPECT_FALSE(finished);
}

TEST_F(SubmissionTest, PageThatCannotBeReadEndsWithItsMessage)
{
    ASSERT_TRUE(sim.start());
    SubmissionRequest r = request(settings(plainTo(Loopback)), entries(1), 3);
    // Throws while reading the second page (index 1). The error's message becomes the result's
    // message word for word, and only page 0 was sent.
    r.pages = [](int page) {
        if (page == 1)
            throw VelquinError(QStringLiteral("page 2 is damaged"));
        return makeBlock("PAGE", page, 1000);
    };
    const Observed run = submit(std::move(r));
    EXPECT_EQ(run.result.outcome, Outcome::Failed);
    EXPECT_EQ(run.result.errorMessage, QStringLiteral("page 2 is damaged"));
    EXPECT_EQ(run.result.blocksSent, 1);
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("1"));
}

TEST_F(SubmissionTest, AbortFromReadyHandlerSendsNoBlock)
{
    ASSERT_TRUE(sim.start());
    SubmissionRequest r = request(settings(plainTo(Loopback)), entries(1), 2);
    r.coverPage = makeBlock("COVER", 0, 100);
    // The ready handler aborts with its own message before any block. The lines show the client
    // connected and then only disconnected.
    const Observed run =
        submit(std::move(r), SubmissionClient::DefaultReadTimeoutMs,
               [](SubmissionClient &c) { c.abort(QStringLiteral("note not saved")); });
    EXPECT_EQ(run.result.outcome, Outcome::Failed);
    EXPECT_EQ(run.result.errorMessage, QStringLiteral("note not saved"));
    EXPECT_EQ(run.result.blocksSent, 0);
    EXPECT_EQ(run.lines, ClosingOnly);
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("0"));
}

TEST_F(SubmissionTest, TenEntriesFailOverToSecondHostAndSwapThem)
{
    ASSERT_TRUE(sim.start());
    // SERVERIP is ::1 and is refused at once. Up to 10 entries try SERVERIP and then SERVERIP2,
    // which here is the simulator.
    const ConnectionSettings s =
        settings(plainTo(DeadHost) + "SERVERIP2=" + Loopback.toUtf8() + "\r\n");
    const Observed run = submit(request(s, entries(10), 1));
    EXPECT_EQ(run.result.outcome, Outcome::Submitted) << run.result.errorMessage.toStdString();
    EXPECT_EQ(run.result.host, Loopback);
    // The tenth entry, the last one sent.
    EXPECT_EQ(run.result.numberPart, QStringLiteral("15550101009"));
    // The second try shows no status line of its own.
    EXPECT_EQ(run.lines.mid(0, 2),
              QStringList({QStringLiteral("Connecting...please wait..."),
                           QStringLiteral("Sending your fax. Please wait...")}));
    // After success on SERVERIP2 the file has the two swapped, so the working host is tried first
    // next time.
    EXPECT_EQ(IniReadString(iniPath(), QStringLiteral("COMM"), QStringLiteral("SERVERIP")),
              Loopback);
    EXPECT_EQ(IniReadString(iniPath(), QStringLiteral("COMM"), QStringLiteral("SERVERIP2")),
              DeadHost);
    EXPECT_TRUE(run.result.warning.isEmpty());
    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("entry-count")), QStringLiteral("10"));
}

TEST_F(SubmissionTest, ElevenEntriesGoToBroadcastHostAndSwapWhenItDiffers)
{
    ASSERT_TRUE(sim.start());
    // Eleven entries go to BROADCASTIP; SERVERIP2 names a host that is never tried.
    const ConnectionSettings s = settings(plainTo(DeadHost) +
                                          "SERVERIP2=second.example\r\n"
                                          "BROADCASTIP=" +
                                          Loopback.toUtf8() + "\r\n");
    const Observed run = submit(request(s, entries(11), 1));
    EXPECT_EQ(run.result.outcome, Outcome::Submitted) << run.result.errorMessage.toStdString();
    EXPECT_EQ(run.result.host, Loopback);
    EXPECT_EQ(run.lines.mid(0, 2), QStringList({QStringLiteral("Connecting...please wait..."),
                                                QStringLiteral("Connected.")}));
    // The broadcast host differs from SERVERIP, so SERVERIP and SERVERIP2 are swapped in the file
    // even though neither was used.
    EXPECT_EQ(IniReadString(iniPath(), QStringLiteral("COMM"), QStringLiteral("SERVERIP")),
              QStringLiteral("second.example"));
    EXPECT_EQ(IniReadString(iniPath(), QStringLiteral("COMM"), QStringLiteral("SERVERIP2")),
              DeadHost);
}

TEST_F(SubmissionTest, SameHostForEverythingLeavesTheFileAlone)
{
    ASSERT_TRUE(sim.start());
    // SERVERIP answers and no BROADCASTIP is written; neither an 11-entry nor a 1-entry run
    // changes a byte of the file.
    const ConnectionSettings s = settings(plainTo(Loopback) + "SERVERIP2=second.example\r\n");
    const QByteArray before = TestSupport::readFile(iniPath());
    EXPECT_EQ(submit(request(s, entries(11), 1)).result.outcome, Outcome::Submitted);
    EXPECT_EQ(submit(request(s, entries(1), 1)).result.outcome, Outcome::Submitted);
    EXPECT_EQ(TestSupport::readFile(iniPath()), before);
}

// A server on loopback that takes each TCP connection and drops it at once: every TLS
// connection attempt to it fails, and it counts them.
class DroppingServer
{
public:
    // Listens on a free loopback port; every connection is counted and aborted at once.
    DroppingServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Takes every pending connection, since several can arrive before the signal is
            // handled.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++m_count;
                s->abort();
                s->deleteLater();
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int count() const { return m_count; }

private:
    QTcpServer m_server;
    int m_count = 0;
};

TEST_F(SubmissionTest, ConnectionAttemptsPerEntryCount)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS library";
    struct Case
    {
        const char *name;
        QByteArray comm;
        int entries;
        int attempts;
    };
    // All hosts share one SSLPORT, and VERIFYPEER=0 makes each failure the dropped connection
    // rather than the certificate. Ten entries without SERVERIP2 reach the server twice. One entry
    // with SERVERIP2 on ::1 reaches it once, while the other try is refused. Eleven entries try
    // only BROADCASTIP, once, though SERVERIP2 also points at the server.
    const Case cases[] = {
        // Without SERVERIP2 the second try goes to SERVERIP again.
        {"10 entries, no SERVERIP2", "SERVERIP=127.0.0.1\r\n", 10, 2},
        {"1 entry, SERVERIP2 dead", "SERVERIP=127.0.0.1\r\nSERVERIP2=::1\r\n", 1, 1},
        {"11 entries: broadcast host only",
         "SERVERIP=::1\r\nBROADCASTIP=127.0.0.1\r\nSERVERIP2=127.0.0.1\r\n", 11, 1},
    };
    for (const Case &c : cases) {
        DroppingServer server;
        const ConnectionSettings s = settings(c.comm + "SSL=1\r\nVERIFYPEER=0\r\nSSLPORT=" +
                                              QByteArray::number(server.port()) + "\r\n");
        const Observed run = submit(request(s, entries(c.entries), 1));
        EXPECT_EQ(run.result.outcome, Outcome::NoConnection) << c.name;
        // No host is reported when no connection was made.
        EXPECT_TRUE(run.result.host.isEmpty()) << c.name;
        EXPECT_EQ(server.count(), c.attempts) << c.name;
        EXPECT_EQ(run.lines, QStringList({QStringLiteral("Connecting...please wait..."),
                                          QStringLiteral("Disconnecting..."),
                                          QStringLiteral("Disconnected.")}))
            << c.name;
        // SERVERIP keeps one of the values the case wrote.
        EXPECT_EQ(TestSupport::readFile(iniPath()).indexOf("SERVERIP=127.0.0.1") >= 0 ||
                      TestSupport::readFile(iniPath()).indexOf("SERVERIP=::1") >= 0,
                  true)
            << c.name << ": no swap without a connection";
    }
}

// A listener whose queue of connections is full and never served: a further connection
// attempt gets no answer at all, as from a host that drops packets.
class StalledListener
{
public:
    StalledListener()
    {
        // Backlog 0 and paused accepting: once the filler connection occupies the queue, no
        // further attempt is answered.
        m_server.setListenBacklogSize(0);
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        m_server.pauseAccepting();
        m_filler.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        // Waits up to 5 s for the filler to connect, so the queue is full before a test uses the
        // port.
        EXPECT_TRUE(TestSupport::waitFor(
            [this] { return m_filler.state() == QAbstractSocket::ConnectedState; }, 5000));
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QTcpSocket m_filler;
};

TEST_F(SubmissionTest, ConnectTimeOutCountsAsFailedAttempt)
{
    StalledListener listener;
    const ConnectionSettings s = settings(
        "SERVERIP=127.0.0.1\r\nSSL=0\r\nPORT=" + QByteArray::number(listener.port()) + "\r\n");
    const Observed run =
        submit(request(s, entries(1), 1), SubmissionClient::DefaultReadTimeoutMs, {}, 300);
    EXPECT_EQ(run.result.outcome, Outcome::NoConnection);
    EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("did not answer in time")), -1)
        << run.result.errorMessage.toStdString();
    EXPECT_GE(run.elapsedMs, 600); // both tries waited their time
    EXPECT_LT(run.elapsedMs, 5000);
}

TEST_F(SubmissionTest, NoServerAtEitherAddress)
{
    ASSERT_TRUE(sim.start());
    // ::1 for both hosts, so every try is refused.
    const ConnectionSettings s =
        settings(plainTo(DeadHost) + "SERVERIP2=" + DeadHost.toUtf8() + "\r\n");
    const Observed run = submit(request(s, entries(1), 1));
    EXPECT_EQ(run.result.outcome, Outcome::NoConnection);
    EXPECT_FALSE(run.result.errorMessage.isEmpty());
    // Even without a connection, numberPart is the single entry's number.
    EXPECT_EQ(run.result.numberPart, QStringLiteral("15550101000"));

    // An installation whose SERVERIP was never set.
    for (const QByteArray &ssl : {QByteArray("0"), QByteArray("1")}) {
        // SSL=0 or 1 without SERVERIP still gives NoConnection, with the closing lines shown.
        const Observed unset = submit(request(settings("SSL=" + ssl + "\r\n"), entries(1), 1));
        EXPECT_EQ(unset.result.outcome, Outcome::NoConnection) << ssl.constData();
        EXPECT_EQ(unset.lines.last(), QStringLiteral("Disconnected."));
    }
}

TEST_F(SubmissionTest, RequestsThatCannotBeSentNeverConnect)
{
    // A counting server, so the test can show that none of these requests connected.
    DroppingServer server;
    const ConnectionSettings s = settings(
        "SERVERIP=127.0.0.1\r\nSSL=0\r\nPORT=" + QByteArray::number(server.port()) + "\r\n");
    SubmissionRequest emptyCover = request(s, entries(1), 1);
    // A cover page that is present but empty is refused before connecting, so no status line is
    // shown.
    emptyCover.coverPage = QByteArray();
    const Observed run = submit(std::move(emptyCover));
    EXPECT_EQ(run.result.outcome, Outcome::Failed);
    EXPECT_NE(run.result.errorMessage.indexOf(QStringLiteral("cover page")), -1);
    EXPECT_TRUE(run.lines.isEmpty());

    // An empty entry list also fails.
    EXPECT_EQ(submit(request(s, {}, 1)).result.outcome, Outcome::Failed);

    // A CAFILE naming a file that does not exist fails with a message naming it.
    const ConnectionSettings badCa = settings(
        "SERVERIP=127.0.0.1\r\nCAFILE=missing.pem\r\nSSLPORT=" + QByteArray::number(server.port()) +
        "\r\n");
    const Observed caRun = submit(request(badCa, entries(1), 1));
    EXPECT_EQ(caRun.result.outcome, Outcome::Failed);
    EXPECT_NE(caRun.result.errorMessage.indexOf(QStringLiteral("missing.pem")), -1);
    EXPECT_EQ(server.count(), 0);
}
