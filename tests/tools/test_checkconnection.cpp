#include "faxsimprocess.h"
#include "programrun.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

using TestSupport::waitFor;
using TestSupport::writeFile;

namespace {

struct ToolRun
{
    int exitCode = -1;
    QStringList lines;
};

} // namespace

// velquin-check-connection with a test installation folder whose [COMM] points at a local service
// on 127.0.0.1 (or at a name that is never looked up).
class CheckConnectionTest : public TestSupport::TempDirTest
{
protected:
    void comm(const QByteArray &values)
    {
        // The password of the user's settings is never read, let alone printed.
        writeFile(path(QStringLiteral("ini/params.ini")),
                  "[COMM]\r\n" + values + "\r\n[SETT]\r\nPASSW=s3cret-word\r\n");
    }

    // Runs the command while this test's event loop serves the servers made here.
    ToolRun check(const QStringList &arguments = {})
    {
        TestSupport::ProgramOptions options;
        options.timeoutMs = 30000;
        const TestSupport::ProgramRun run = TestSupport::runProgram(
            TestSupport::toolPath(QStringLiteral("velquin-check-connection")),
            arguments.isEmpty() ? QStringList{QStringLiteral("--program-dir"), path()} : arguments,
            options);
        const QString out = QString::fromLocal8Bit(run.out);
        EXPECT_FALSE(out.contains(QStringLiteral("s3cret-word")));
        return {run.exitCode, out.split(u'\n', Qt::SkipEmptyParts)};
    }
};

// Each kind of failure has its own exit status and a line that names it; every step has a line,
// after the one naming what is checked.
TEST_F(CheckConnectionTest, TheExitStatusTellsTheFailuresApart)
{
    FaxSimProcess sim;
    ASSERT_TRUE(sim.start());
    QTcpServer silent; // its connections are accepted by the system and never answered
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTcpServer closing; // closes every connection at once
    ASSERT_TRUE(closing.listen(QHostAddress::LocalHost));
    QObject::connect(&closing, &QTcpServer::newConnection, &closing,
                     [&closing] { closing.nextPendingConnection()->disconnectFromHost(); });
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        closedPort = gone.serverPort();
    }
    const QByteArray loopback = "SERVERIP=127.0.0.1\r\n";
    const auto plainAt = [&](quint16 port) -> QByteArray {
        return loopback + "SSL=0\r\nPORT=" + QByteArray::number(port);
    };
    const QByteArray tlsAt = loopback + "SSL=1\r\nSSLPORT=" + QByteArray::number(sim.sslPort());

    struct Case
    {
        const char *name;
        QByteArray comm;
        int exitCode;
        QString line; // the start of a line of the output
    };
    const Case cases[] = {
        {"plain", plainAt(sim.plainPort()), 0, QStringLiteral("ok   Fax service: ")},
        {"TLS with the service's CA", tlsAt + "\r\nCAFILE=" + sim.caFile().toUtf8(), 0,
         QStringLiteral("ok   TLS: The server's certificate is valid for 127.0.0.1")},
        // Not a host name: refused before any lookup, so no query leaves this machine.
        {"unknown host", "SERVERIP=fax..invalid\r\nSSL=0", 2,
         QStringLiteral("FAIL Host name: \"fax..invalid\" is not a host name")},
        {"closed port", plainAt(closedPort), 3, QStringLiteral("FAIL Connection: ")},
        {"silent service", plainAt(silent.serverPort()), 4,
         QStringLiteral("FAIL Fax service: 127.0.0.1 port %1 accepted the connection but did not "
                        "answer")
             .arg(silent.serverPort())},
        {"untrusted certificate", tlsAt, 5,
         QStringLiteral("FAIL TLS: The certificate of 127.0.0.1 was not accepted: it is not "
                        "signed by a trusted CA")},
        {"service closes", plainAt(closing.serverPort()), 6,
         QStringLiteral("FAIL Fax service: 127.0.0.1 port %1 closed the connection")
             .arg(closing.serverPort())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        comm(c.comm);
        const ToolRun run = check();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.lines.join(u'\n').toStdString();
        ASSERT_EQ(run.lines.size(), 6) << run.lines.join(u'\n').toStdString();
        EXPECT_TRUE(run.lines[0].startsWith(QStringLiteral("Checking ")));
        const QStringList steps = {QStringLiteral("Host name: "), QStringLiteral("Connection: "),
                                   QStringLiteral("TLS: "), QStringLiteral("Fax service: "),
                                   QStringLiteral("User name and password: ")};
        for (int i = 0; i < steps.size(); ++i)
            EXPECT_EQ(run.lines[i + 1].mid(5, steps[i].size()), steps[i])
                << run.lines[i + 1].toStdString();
        EXPECT_TRUE(run.lines.last().startsWith(QStringLiteral("note User name and password: ")));
        EXPECT_TRUE(std::any_of(run.lines.cbegin(), run.lines.cend(), [&c](const QString &line) {
            return line.startsWith(c.line);
        })) << run.lines.join(u'\n').toStdString();
    }
}

TEST_F(CheckConnectionTest, AWrongCommandLineIsRefused)
{
    EXPECT_EQ(check({QStringLiteral("--no-such-option")}).exitCode, 1);
    EXPECT_EQ(check({QStringLiteral("extra")}).exitCode, 1);
}

// A name server that never answers holds the system's lookup for ever; the command still ends
// soon after its lookup's time-out, having said so, rather than waiting for that lookup at exit.
TEST_F(CheckConnectionTest, ALookupThatNeverEndsDoesNotHoldTheCommand)
{
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(HANGING_LOOKUP)));
    comm("SERVERIP=fax.velquin.invalid\r\nSSL=0\r\nPORT=1");
    TestSupport::ProgramOptions options;
    options.environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HANGING_LOOKUP));
    // The loader takes the library (it says so on the error output where it cannot), so the
    // name is never looked up for real.
    const TestSupport::ProgramRun probe =
        TestSupport::runProgram(QStringLiteral("/bin/true"), {}, options);
    ASSERT_EQ(probe.exitCode, 0);
    ASSERT_TRUE(probe.err.isEmpty()) << probe.err.constData();
    // Well within the ten seconds the command promises; waiting for the lookup never ends.
    options.timeoutMs = 10000;
    const TestSupport::ProgramRun run =
        TestSupport::runProgram(TestSupport::toolPath(QStringLiteral("velquin-check-connection")),
                                {QStringLiteral("--program-dir"), path()}, options);
    const QString out = QString::fromLocal8Bit(run.out);
    EXPECT_EQ(run.exitCode, 4) << out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("FAIL Host name: "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("note User name and password: "))) << out.toStdString();
}
