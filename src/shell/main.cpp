#include "common/exceptionreport.h"
#include "common/faxlog.h"
#include "common/folders.h"
#include "common/globalvar.h"
#include "common/handoffcommand.h"
#include "platform/exceptiontracking.h"
#include "platform/platform.h"
#include "shell/handoff.h"
#include "shell/registryentry.h"
#include "shell/serverinstance.h"

#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

namespace {

QString WindowPartPath()
{
    return Folders::ProgramDir() + QString::fromUtf16(WindowPartName);
}

// A start that cannot go on says why on its error output and, where there is a display, in the
// application's error box: nobody sees the error output of a start by the printer driver or a
// desktop launcher. The box comes from the window part in a child process, so a later start
// never loads the widget libraries itself, and a display that cannot be reached costs only the
// box.
int Fail(int argc, char **argv, const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    HandOff::FinalizeServer();
    if (Platform::hasDisplay()) {
        // The box's process is forked from this one, which must run one thread by then: a log
        // datagram still on its way goes first.
        TFaxLog::WaitForDatagramsInFlight(TFaxLog::ExitWait);
        Platform::runInChildProcess([&] {
            QLibrary windowPart(WindowPartPath());
            const auto show =
                reinterpret_cast<ShowStartErrorFunction>(windowPart.resolve(ShowStartErrorSymbol));
            return show ? show(argc, argv, message.toUtf8().constData()) : 1;
        });
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // A start that ends quickly (a later start, or one whose server configuration failed to
    // load) would otherwise end before its log datagram leaves.
    const FaxLogExitWait datagramsLeaveFirst;
    // Start-up, in order. Exception tracking starts before everything else, and the server
    // configuration record is created right after the folder steps (it needs ServerRoot); its
    // error folder is where exception reports go.
    ExceptionTracking::start();
    // A file-size limit fails a save, which the register reports, instead of ending the program.
    Platform::ignoreFileSizeSignal();
    const QString programFile = Platform::executablePath();
    Folders::runStartupSteps(QFileInfo(programFile).absolutePath(), Platform::documentsFolder());
    const ServerConfig::Scope serverConfig(Folders::ServerRoot(), Folders::ProgramDir());
    if (const TGlobalVar *config = ServerConfig::GlobalVar())
        ExceptionReports::setErrorDir(config->ErrorDir);
    WriteRegistryEntry(programFile);

    // With the option first, the job paths start after it.
    const bool onlyIfRunning = argc > 1 && qstrcmp(argv[1], HandOff::IfRunningOption) == 0;
    const QStringList paths =
        HandOff::JobPathsFromCommandLine(argc - onlyIfRunning, argv + onlyIfRunning);
    try {
        HandOff::InitServer(paths);
        // A start without files (the desktop entry clicked while the program runs) asks the
        // server instance for its cabinet.
        if (!HandOff::IsServer() && paths.isEmpty())
            HandOff::SendParamsToServer(QStringList(QString()));
    } catch (const VelquinError &e) {
        return Fail(argc, argv, e.message());
    }
    if (onlyIfRunning && HandOff::IsServer()) {
        HandOff::FinalizeServer();
        return HandOff::NotRunningExitCode;
    }
    if (!HandOff::IsServer()) {
        HandOff::FinalizeServer();
        return 0;
    }

    QLibrary windowPart(WindowPartPath());
    const auto run =
        reinterpret_cast<RunServerInstanceFunction>(windowPart.resolve(RunServerInstanceSymbol));
    if (!run)
        return Fail(argc, argv, windowPart.errorString());
    const int exitCode = run(argc, argv);
    HandOff::FinalizeServer();
    ExceptionTracking::stop();
    return exitCode;
}
