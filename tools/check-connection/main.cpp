// velquin-check-connection: tells whether and why the fax service cannot be reached, with the
// installation's [COMM] settings (ini/params.ini), one line per step:
//
//   velquin-check-connection [--program-dir DIR]
//
// DIR is the installation's folder (the one with ini/params.ini); by default the installed one.
// Exit status: 0 every step that can be checked passed, 2 unknown host, 3 refused or unreachable,
// 4 a time-out, 5 TLS or the certificate, 6 the service did not answer the status query, 1 a wrong
// command line. The user name and password are never read: only sending a fax checks them.
#include "sending/connectioncheck.h"
#include "sending/connectionsettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

QString installationDir()
{
    const QDir own(QCoreApplication::applicationDirPath());
    const QString installed =
        QDir::cleanPath(own.filePath(QStringLiteral(VELQUIN_PROGRAMDIR_FROM_BIN)));
    // In the build tree the installation files lie beside the commands.
    return QFileInfo::exists(installed + u"/ini/params.ini") ? installed : own.path();
}

const char *markText(ConnectionCheck::Mark mark)
{
    switch (mark) {
    case ConnectionCheck::Mark::Passed:
        return "ok  ";
    case ConnectionCheck::Mark::Failed:
        return "FAIL";
    case ConnectionCheck::Mark::Skipped:
        return "--  ";
    case ConnectionCheck::Mark::Note:
        return "note";
    }
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velquin-check-connection"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Checks the connection to the fax service with the installation's [COMM] "
                       "settings."));
    parser.addHelpOption();
    const QCommandLineOption programDir(
        QStringLiteral("program-dir"),
        QStringLiteral("The installation's folder, with ini/params.ini (default: %1).")
            .arg(installationDir()),
        QStringLiteral("dir"));
    parser.addOption(programDir);
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "velquin-check-connection: %s\n",
                     qPrintable(parser.errorText().isEmpty()
                                    ? QStringLiteral("no arguments other than --program-dir")
                                    : parser.errorText()));
        return 1;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    const QString dir = parser.isSet(programDir) ? parser.value(programDir) : installationDir();
    const ConnectionSettings settings = ReadConnectionSettings(QDir(dir).absolutePath() + u'/');
    std::printf("Checking %s port %d with %s\n", qPrintable(settings.serverip),
                settings.activePort(), qPrintable(settings.iniFile));
    std::fflush(stdout);

    ConnectionCheck check;
    QObject::connect(
        &check, &ConnectionCheck::stepDone, &app,
        [](ConnectionCheck::Step step, ConnectionCheck::Mark mark, const QString &message) {
            std::printf("%s %s: %s\n", markText(mark), qPrintable(ConnectionCheck::stepName(step)),
                        qPrintable(message));
            std::fflush(stdout);
        });
    QObject::connect(&check, &ConnectionCheck::finished, &app,
                     [](ConnectionCheck::Failure failure) {
                         QCoreApplication::exit(ConnectionCheck::exitStatus(failure));
                     });
    check.start(settings);
    const int status = QCoreApplication::exec();
    // Every line is out. A name lookup the system has not answered (a name server that never
    // replies) still holds one of Qt's threads, and a normal end would wait for it, well past the
    // check's bound: the process ends here instead, with nothing of its own left to finish.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
