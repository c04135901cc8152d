#include "common/correlation.h"
#include "faxsimprocess.h"
#include "manualclock.h"
#include "sending/statusclient.h"
#include "sending/submissionclient.h"
#include "stubhost.h"
#include "testsupport.h"

#include <QFile>

using namespace std::chrono_literals;

using TestSupport::waitFor;

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");

// How one status query ended.
struct Query
{
    bool ended = false;
    std::optional<qint32> code; // set when answered
    QString reason;             // why it failed
    bool hostUnavailable = false;
};

Query ask(const ConnectionSettings &settings)
{
    Query query;
    StatusClient client;
    QObject::connect(&client, &StatusClient::answered, &client, [&query](qint32 code) {
        query.code = code;
        query.ended = true;
    });
    QObject::connect(&client, &StatusClient::failed, &client,
                     [&query](const QString &reason, bool hostUnavailable) {
                         query.reason = reason;
                         query.hostUnavailable = hostUnavailable;
                         query.ended = true;
                     });
    client.query(settings, Loopback, NewCorrelationId());
    EXPECT_TRUE(waitFor([&query] { return query.ended; }, 20000));
    return query;
}

// What a submission with the same settings reports; it fails before anything is sent.
QString submissionError(const ConnectionSettings &settings)
{
    SubmissionRequest request;
    request.settings = settings;
    request.username = QStringLiteral("alice");
    request.entries = QStringList{QStringLiteral("15550101000@Anna")};
    request.correlation = NewCorrelationId();
    std::optional<SubmissionResult> result;
    SubmissionClient client;
    QObject::connect(&client, &SubmissionClient::finished, &client,
                     [&result](const SubmissionResult &r) { result = r; });
    client.start(std::move(request));
    EXPECT_TRUE(waitFor([&result] { return result.has_value(); }, 20000));
    return result ? result->errorMessage : QString();
}

} // namespace

// The status query connects as the submission does, and a server certificate that is not accepted
// is named in the same words: what was wrong with it and how to trust it. Nothing reaches the
// server.
TEST(StatusClient, CertificateProblemsAreNamedAsTheSubmissionNamesThem)
{
    struct Case
    {
        const char *name;
        QStringList simOptions;
        bool trustServiceCa;
        bool accepted;
    };
    const Case cases[] = {
        {"trusted", {}, true, true},
        {"untrusted CA", {}, false, false},
        {"another host's certificate",
         {QStringLiteral("--cert-name"), QStringLiteral("fax.other.example")},
         true,
         false},
    };
    QStringList problems;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaxSimProcess sim;
        ASSERT_TRUE(sim.start(c.simOptions +
                              QStringList{QStringLiteral("--status-code"), QStringLiteral("2")}));
        ConnectionSettings settings;
        settings.serverip = settings.serverip2 = settings.broadcastip = Loopback;
        settings.useSSL = true;
        settings.sslPort = sim.sslPort();
        if (c.trustServiceCa)
            settings.caFile = sim.caFile();

        const Query query = ask(settings);
        const bool answered = QFile::exists(sim.recordsDir() + u"/status-queries.txt");
        if (c.accepted) {
            EXPECT_EQ(query.code, 2) << query.reason.toStdString();
            EXPECT_TRUE(answered);
            continue;
        }
        EXPECT_FALSE(query.code.has_value());
        EXPECT_FALSE(answered);
        // Every fax at that host would meet the same certificate.
        EXPECT_TRUE(query.hostUnavailable);
        EXPECT_TRUE(query.reason.startsWith(
            QStringLiteral("The certificate of the server 127.0.0.1 was not accepted: ")))
            << query.reason.toStdString();
        EXPECT_NE(query.reason.indexOf(QStringLiteral("CAFILE")), -1);
        EXPECT_EQ(query.reason.toStdString(), submissionError(settings).toStdString());
        problems << query.reason;
    }
    // Each names its own problem.
    ASSERT_EQ(problems.size(), 2);
    EXPECT_NE(problems[0], problems[1]);
}

// A failed query tells whether the host itself failed it, so a poll round can set the host aside
// instead of paying the same wait for each of its faxes: a silent host after exactly the
// answer's wait, and a host nothing listens on, are; a host that closes one exchange, and a fax
// without a host, are not.
TEST(StatusClient, FailuresTellWhetherTheHostItselfFailed)
{
    StubHost silent(StubHost::Mode::Silent);
    StubHost closing(StubHost::Mode::Closing);
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(closing.listen(QHostAddress::LocalHost));
    quint16 refusedPort = 0;
    {
        StubHost gone(StubHost::Mode::Closing);
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        refusedPort = gone.port();
    }
    const struct
    {
        const char *name;
        QString host;
        quint16 port;
        bool silent;
        bool hostUnavailable;
        QString reason; // empty: the socket's own words
    } cases[] = {
        {"silent", Loopback, silent.port(), true, true,
         QStringLiteral("The server 127.0.0.1 did not answer within 5000 ms.")},
        {"refused", Loopback, refusedPort, false, true, {}},
        {"closes without an answer", Loopback, closing.port(), false, false, {}},
        {"no host recorded", QString(), closing.port(), false, false,
         QStringLiteral("The fax has no server recorded.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        StatusClient client(clock);
        std::optional<std::pair<QString, bool>> failure;
        QObject::connect(&client, &StatusClient::failed, &client,
                         [&](const QString &reason, bool hostUnavailable) {
                             failure.emplace(reason, hostUnavailable);
                         });
        ConnectionSettings settings;
        settings.useSSL = false;
        settings.port = c.port;
        client.query(settings, c.host, NewCorrelationId());
        if (c.silent) {
            const qint64 before = silent.bytesRead();
            ASSERT_TRUE(waitFor([&] { return silent.bytesRead() > before; }));
            clock.advance(4999ms);
            EXPECT_FALSE(failure.has_value());
            clock.advance(1ms);
        }
        ASSERT_TRUE(waitFor([&] { return failure.has_value(); }));
        EXPECT_EQ(failure->second, c.hostUnavailable);
        if (c.reason.isEmpty())
            EXPECT_FALSE(failure->first.isEmpty());
        else
            EXPECT_EQ(failure->first, c.reason);
        EXPECT_FALSE(client.isRunning());
    }
    EXPECT_EQ(closing.connections(), 1);
}
