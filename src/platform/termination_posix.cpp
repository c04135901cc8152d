/*
 * Turns SIGTERM, SIGHUP and SIGINT into event-loop work: the signal handler writes one byte into a
 * pipe, and a socket notifier on the pipe's read end calls the handler on context's thread.
 */
#include "termination.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte down the pipe, read by the event loop.
void signalHandler(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void onTerminationRequest(QObject *context, std::function<void()> handler)
{
    // One pipe serves every call; when it cannot be made, the signals keep their default action.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [handler = std::move(handler)] {
                         char buffer[16];
                         // The read end is nonblocking, so draining stops once it is empty;
                         // several signals before the loop runs give one handler call.
                         while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
                         }
                         handler();
                     });
    struct sigaction action
    {
    };
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

} // namespace Platform
