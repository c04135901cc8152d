#include "faxsimprocess.h"
#include "faxsimserver.h"
#include "manualclock.h"
#include "sending/connectioncheck.h"
#include "testsupport.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace std::chrono_literals;
using TestSupport::waitFor;
using Step = ConnectionCheck::Step;
using Mark = ConnectionCheck::Mark;
using Failure = ConnectionCheck::Failure;

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");

// A resolver that never leaves the process: every name is unknown, or the lookup never ends.
class FakeLookup : public HostLookup
{
public:
    bool answers = true;
    QStringList asked;
    QList<int> aborted;

    int lookup(const QString &name, QObject *context,
               std::function<void(const QHostInfo &)> done) override
    {
        asked << name;
        if (answers) {
            QMetaObject::invokeMethod(
                context,
                [name, done] {
                    QHostInfo info;
                    info.setHostName(name);
                    info.setError(QHostInfo::HostNotFound);
                    info.setErrorString(QStringLiteral("Host not found"));
                    done(info);
                },
                Qt::QueuedConnection);
        }
        return int(asked.size());
    }
    void abort(int id) override { aborted << id; }
};

struct Line
{
    Step step;
    Mark mark;
    QString message;
};

// One check as a test sees it: the lines in order and the end.
struct CheckRun
{
    ManualClock clock;
    FakeLookup lookup;
    ConnectionCheck check{clock, lookup};
    QList<Line> lines;
    std::optional<Failure> end;

    CheckRun()
    {
        QObject::connect(&check, &ConnectionCheck::stepDone, &check,
                         [this](Step step, Mark mark, const QString &message) {
                             lines.append({step, mark, message});
                         });
        QObject::connect(&check, &ConnectionCheck::finished, &check,
                         [this](Failure failure) { end = failure; });
    }

    bool reached(Step step) const
    {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [step](const Line &line) { return line.step == step; });
    }
    std::optional<Line> line(Step step) const
    {
        for (const Line &l : lines) {
            if (l.step == step)
                return l;
        }
        return std::nullopt;
    }
    // Waits for the end without moving the clock: whatever ends here was not a time-out.
    bool ends()
    {
        return waitFor([this] { return end.has_value(); }, 20000);
    }
};

ConnectionSettings plain(quint16 port, const QString &host = Loopback)
{
    ConnectionSettings settings;
    settings.serverip = host;
    settings.useSSL = false;
    settings.port = port;
    return settings;
}

ConnectionSettings tls(quint16 port, const QString &caFile)
{
    ConnectionSettings settings = plain(0);
    settings.useSSL = true;
    settings.sslPort = port;
    settings.caFile = caFile;
    return settings;
}

quint16 closedPort()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Every step has its line, in order, and the note on the credentials comes last.
void expectEveryStep(const CheckRun &run)
{
    ASSERT_EQ(run.lines.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(run.lines[i].step, Step(i));
    EXPECT_EQ(run.lines.last().mark, Mark::Note);
    EXPECT_TRUE(run.lines.last().message.contains(QStringLiteral("when a fax is sent")));
}

} // namespace

TEST(ConnectionCheck, AServiceThatAnswersTheStatusQueryPassesEveryStep)
{
    FaxSimServer sim;
    ASSERT_TRUE(sim.start());
    CheckRun run;
    run.check.start(plain(sim.port()));
    ASSERT_TRUE(run.ends());
    EXPECT_EQ(*run.end, Failure::None);
    expectEveryStep(run);
    EXPECT_EQ(run.line(Step::Resolve)->mark, Mark::Passed);
    EXPECT_EQ(run.line(Step::Connect)->mark, Mark::Passed);
    EXPECT_EQ(run.line(Step::Tls)->mark, Mark::Skipped);
    EXPECT_TRUE(run.line(Step::Tls)->message.contains(QStringLiteral("SSL=0")));
    EXPECT_EQ(run.line(Step::Status)->mark, Mark::Passed);
    // An address is not looked up.
    EXPECT_TRUE(run.lookup.asked.isEmpty());
    EXPECT_EQ(ConnectionCheck::exitStatus(*run.end), 0);
}

// Over TLS with the service's CA the certificate is accepted; without it, or for another host
// name, the line says which check failed. A plain port spoken to with TLS fails the handshake.
TEST(ConnectionCheck, TlsNamesWhichCertificateCheckFailed)
{
    struct Case
    {
        const char *name;
        QStringList simOptions;
        bool withCa;
        bool toPlainPort;
        Mark tlsMark;
        QString says;
    };
    const Case cases[] = {
        {"trusted", {}, true, false, Mark::Passed, QStringLiteral("valid for 127.0.0.1")},
        {"untrusted CA",
         {},
         false,
         false,
         Mark::Failed,
         QStringLiteral("it is not signed by a trusted CA; name the CA's certificate as CAFILE")},
        {"another host's certificate",
         {QStringLiteral("--cert-name"), QStringLiteral("fax.other.example")},
         true,
         false,
         Mark::Failed,
         QStringLiteral("it is made out for fax.other.example, not for 127.0.0.1")},
        {"plain port", {}, true, true, Mark::Failed, QStringLiteral("The TLS handshake with")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaxSimProcess sim;
        ASSERT_TRUE(sim.start(c.simOptions));
        CheckRun run;
        run.check.start(tls(c.toPlainPort ? sim.plainPort() : sim.sslPort(),
                            c.withCa ? sim.caFile() : QString()));
        ASSERT_TRUE(run.ends());
        expectEveryStep(run);
        EXPECT_EQ(run.line(Step::Connect)->mark, Mark::Passed);
        EXPECT_EQ(run.line(Step::Tls)->mark, c.tlsMark);
        EXPECT_TRUE(run.line(Step::Tls)->message.contains(c.says))
            << run.line(Step::Tls)->message.toStdString();
        if (c.tlsMark == Mark::Passed) {
            EXPECT_EQ(*run.end, Failure::None);
            EXPECT_EQ(run.line(Step::Status)->mark, Mark::Passed);
        } else {
            EXPECT_EQ(*run.end, Failure::Tls);
            EXPECT_EQ(ConnectionCheck::exitStatus(*run.end), 5);
            EXPECT_EQ(run.line(Step::Status)->mark, Mark::Skipped);
            // Nothing reached the service.
            EXPECT_FALSE(QFile::exists(sim.recordsDir() + u"/status-queries.txt"));
        }
    }
}

// A name that is not looked up or not found, and a port nothing listens on, end the check at
// their own step with their own exit status; nothing later is tried.
TEST(ConnectionCheck, UnknownHostsAndClosedPortsEndAtTheirStep)
{
    struct Case
    {
        const char *name;
        QString host;
        bool lookedUp;
        Step failedStep;
        Failure failure;
        int exitStatus;
        QString says;
    };
    const Case cases[] = {
        {"no name", QString(), false, Step::Resolve, Failure::UnknownHost, 2,
         QStringLiteral("set SERVERIP")},
        {"not a host name", QStringLiteral("fax..example"), false, Step::Resolve,
         Failure::UnknownHost, 2, QStringLiteral("is not a host name")},
        {"unknown name", QStringLiteral("fax.velquin.invalid"), true, Step::Resolve,
         Failure::UnknownHost, 2, QStringLiteral("fax.velquin.invalid cannot be resolved")},
        {"closed port", Loopback, false, Step::Connect, Failure::Unreachable, 3,
         QStringLiteral("refused the connection")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.check.start(plain(closedPort(), c.host));
        ASSERT_TRUE(run.ends());
        EXPECT_EQ(*run.end, c.failure);
        EXPECT_EQ(ConnectionCheck::exitStatus(*run.end), c.exitStatus);
        expectEveryStep(run);
        EXPECT_EQ(run.line(c.failedStep)->mark, Mark::Failed);
        EXPECT_TRUE(run.line(c.failedStep)->message.contains(c.says))
            << run.line(c.failedStep)->message.toStdString();
        for (int later = int(c.failedStep) + 1; later < int(Step::Credentials); ++later)
            EXPECT_EQ(run.lines[later].mark, Mark::Skipped);
        EXPECT_EQ(run.lookup.asked.size(), c.lookedUp ? 1 : 0);
    }
}

// A server that accepts and then says nothing, a lookup that never ends and a TLS handshake the
// server never takes up each end at their bound, as a time-out.
TEST(ConnectionCheck, EveryWaitEndsAtItsBoundAsATimeOut)
{
    QTcpServer silent; // the system accepts its connections; it never reads or answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    struct Case
    {
        const char *name;
        ConnectionSettings settings;
        bool lookupAnswers;
        Step waitsAt;
        int boundMs;
    };
    const Case cases[] = {
        {"lookup", plain(silent.serverPort(), QStringLiteral("fax.velquin.invalid")), false,
         Step::Resolve, ConnectionCheck::ResolveTimeoutMs},
        {"status answer", plain(silent.serverPort()), true, Step::Status,
         ConnectionCheck::AnswerTimeoutMs},
        {"TLS handshake", tls(silent.serverPort(), QString()), true, Step::Tls,
         ConnectionCheck::HandshakeTimeoutMs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.lookup.answers = c.lookupAnswers;
        run.check.start(c.settings);
        // Every step before the waiting one is done: the wait has begun.
        ASSERT_TRUE(waitFor([&] {
            return c.waitsAt == Step::Resolve ? !run.lookup.asked.isEmpty()
                                              : run.reached(Step(int(c.waitsAt) - 1));
        }));
        TestSupport::runQueued();
        ASSERT_FALSE(run.end);
        run.clock.advance(std::chrono::milliseconds(c.boundMs - 1));
        TestSupport::runQueued();
        EXPECT_FALSE(run.end) << "ended before its bound";
        run.clock.advance(1ms);
        ASSERT_TRUE(run.end);
        EXPECT_EQ(*run.end, Failure::TimedOut);
        EXPECT_EQ(ConnectionCheck::exitStatus(*run.end), 4);
        expectEveryStep(run);
        EXPECT_EQ(run.line(c.waitsAt)->mark, Mark::Failed);
        EXPECT_TRUE(run.line(c.waitsAt)->message.contains(QString::number(c.boundMs)));
        if (c.waitsAt == Step::Resolve) {
            EXPECT_EQ(run.lookup.aborted, QList<int>{1});
        }
    }
    // The bounds together stay under ten seconds, with time to spare for reading the system's
    // CA certificates before a TLS connection.
    EXPECT_LE(ConnectionCheck::ResolveTimeoutMs + ConnectionCheck::ConnectTimeoutMs +
                  ConnectionCheck::HandshakeTimeoutMs + ConnectionCheck::AnswerTimeoutMs +
                  ConnectionCheck::AfterAnswerMs,
              9500);
}

// A service that closes without an answer, or answers something that is not a four-byte status
// code, is not the fax service.
TEST(ConnectionCheck, AServiceThatDoesNotAnswerTheStatusQueryFailsIt)
{
    struct Case
    {
        const char *name;
        QByteArray reply; // written on connection, then the connection is closed
        QString says;
    };
    const Case cases[] = {
        {"closes", {}, QStringLiteral("closed the connection without answering")},
        {"three bytes", QByteArray("\0\0\0", 3), QStringLiteral("closed the connection")},
        {"garbage", QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n"),
         QStringLiteral("bytes, not a status code")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &c] {
            QTcpSocket *socket = server.nextPendingConnection();
            socket->write(c.reply);
            socket->disconnectFromHost();
        });
        CheckRun run;
        run.check.start(plain(server.serverPort()));
        ASSERT_TRUE(run.ends());
        EXPECT_EQ(*run.end, Failure::NoStatus);
        EXPECT_EQ(ConnectionCheck::exitStatus(*run.end), 6);
        expectEveryStep(run);
        EXPECT_EQ(run.line(Step::Connect)->mark, Mark::Passed);
        EXPECT_EQ(run.line(Step::Status)->mark, Mark::Failed);
        EXPECT_TRUE(run.line(Step::Status)->message.contains(c.says))
            << run.line(Step::Status)->message.toStdString();
    }
}

// A cancelled check says nothing more, leaves no wait running and closes its connection.
TEST(ConnectionCheck, ACancelledCheckEndsSilently)
{
    SimOptions silent;
    silent.statusSilent = true;
    FaxSimServer sim(silent);
    ASSERT_TRUE(sim.start());
    CheckRun run;
    run.check.start(plain(sim.port()));
    ASSERT_TRUE(waitFor([&] { return run.reached(Step::Tls) && sim.openConnections() == 1; }));
    const qsizetype lines = run.lines.size();
    run.check.cancel();
    EXPECT_FALSE(run.check.isRunning());
    run.clock.advance(60s);
    ASSERT_TRUE(waitFor([&] { return sim.openConnections() == 0; }));
    TestSupport::runQueued();
    EXPECT_EQ(run.lines.size(), lines);
    EXPECT_FALSE(run.end);
}

// A service that answers the four bytes and keeps the connection open passes a short while after
// the answer, without waiting for the answer's whole bound.
TEST(ConnectionCheck, AnAnswerWithoutACloseCountsAfterAShortWhile)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        server.nextPendingConnection()->write(QByteArray("\0\0\0\1", 4));
    });
    CheckRun run;
    run.check.start(plain(server.serverPort()));
    ASSERT_TRUE(waitFor([&] { return run.reached(Step::Tls); }));
    // A millisecond at a time, so the answer arrives long before its bound would run out.
    ASSERT_TRUE(waitFor(
        [&] {
            run.clock.advance(1ms);
            return run.end.has_value();
        },
        20000));
    EXPECT_EQ(*run.end, Failure::None);
    EXPECT_EQ(run.line(Step::Status)->mark, Mark::Passed);
}
