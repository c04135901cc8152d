// The log datagram of a start that ends at once: the real program, copied into a program folder
// of its own whose path.ini names a server configuration that fails to load.
#include "common/handoffcommand.h"
#include "logreceiver.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

const QString ProgramPath = QStringLiteral(VELQUIN_PROGRAM);

class ExitDatagramTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TestSupport::TempDirTest::SetUp();
        QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        m_program = path(u"prog/velquin"_s);
        ASSERT_TRUE(QDir().mkpath(path(u"prog"_s)));
        ASSERT_TRUE(QFile::copy(ProgramPath, m_program));
        // The program finds its shared libraries beside it, as installed.
        const QString built = QFileInfo(ProgramPath).absolutePath();
        for (const QString &library :
             {u"libvelquin_platform.so"_s, u"libvelquin_common.so"_s, u"libvelquin_shell.so"_s})
            ASSERT_TRUE(QFile::link(built + u'/' + library, path(u"prog/"_s + library)));
        const QByteArray root = path(u"srv"_s).toUtf8() + '/';
        TestSupport::writeFile(path(u"prog/path.ini"_s), "[ini]\r\npath=" + root + "\r\n");
        // A binding with two placeholders stops the load of the server configuration.
        TestSupport::writeFile(path(u"srv/ini/locals.ini"_s),
                               "[XMLCOM]\r\nIP=10.0.0.5\r\nBinding=http://%s:%s/x\r\n");
    }

    QString m_program;
};

// "--if-running" with no program running ends right after the configuration failed to load; each
// such start still sends its error datagram.
TEST_F(ExitDatagramTest, StartThatEndsAtOnceStillSendsItsDatagram)
{
    TestSupport::LogReceiver receiver;
    ASSERT_TRUE(receiver.isBound());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VELQUIN_INSTANCE_TAG"_s,
                       QString::number(QCoreApplication::applicationPid()) + u"-exitdatagram"_s);
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);

    for (int start = 1; start <= 30; ++start) {
        SCOPED_TRACE(start);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(m_program, {QString::fromLatin1(HandOff::IfRunningOption)});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), HandOff::NotRunningExitCode)
            << process.readAllStandardError().toStdString();
        // The program has ended: its datagram has come, or it never left.
        const std::optional<QByteArray> datagram = receiver.next(2000);
        ASSERT_TRUE(datagram);
        EXPECT_TRUE(datagram->mid(1).startsWith("ERROR (avglobal refresh): "));
        EXPECT_EQ(datagram->mid(255, 5), QByteArray("\x04.err"));
    }
}

} // namespace
