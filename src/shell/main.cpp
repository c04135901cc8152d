#include "common/folders.h"
#include "platform/platform.h"
#include "shell/handoff.h"
#include "shell/registryentry.h"
#include "shell/serverinstance.h"

#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

namespace {

// A start that cannot go on says why on its error output: a later start has no window, and
// must not connect to the display for an error either.
int Fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    HandOff::FinalizeServer();
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Start-up, in order. Exception tracking starts before everything else, and the server
    // configuration record is created right after the folder steps (it needs ServerRoot);
    // both join here with their modules.
    const QString programFile = Platform::executablePath();
    Folders::RunStartupSteps(QFileInfo(programFile).absolutePath(), Platform::documentsFolder());
    WriteRegistryEntry(programFile);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    try {
        HandOff::InitServer(arguments);
    } catch (const VelquinError &e) {
        return Fail(e.Message());
    }
    if (!HandOff::IsServer()) {
        HandOff::FinalizeServer();
        return 0;
    }

    QLibrary windowPart(Folders::ProgramDir() + QString::fromUtf16(WindowPartName));
    const auto run =
        reinterpret_cast<RunServerInstanceFunction>(windowPart.resolve(RunServerInstanceSymbol));
    if (!run)
        return Fail(windowPart.errorString());
    const int exitCode = run(argc, argv);
    HandOff::FinalizeServer();
    return exitCode;
}
