/*
 * Answers process and user questions from Linux sources: /proc for the program file, the real user
 * id, the display environment variables, fork for isolated work and sigaction for SIGXFSZ.
 */
#include "platform.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {

QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString userKey()
{
    return QString::number(getuid());
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void runInChildProcess(const std::function<int()> &work)
{
    const pid_t child = fork();
    // When fork fails, work never runs and the caller is not told.
    if (child < 0)
        return;
    if (child == 0)
        // No clean-up of this process's state: it belongs to the parent.
        _exit(work());
    // Waits again after a signal interrupts waitpid; the child's exit status is discarded, so
    // work's result never reaches the caller.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ignoreFileSizeSignal()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace Platform
