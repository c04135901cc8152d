#pragma once

#include <QString>

#include <functional>

// Facts about the running process and its user that only the operating system knows.
namespace Platform {

// Full path of the running program file, read without a Qt application object.
QString executablePath();

// The user's documents folder (XDG "DOCUMENTS" folder on Linux), without a trailing separator;
// empty when the system cannot tell.
QString documentsFolder();

// A short text that tells this user apart from others on the machine, usable in the names of
// per-user system objects (the numeric user id on POSIX).
QString userKey();

// Whether the session has a display that windows can be shown on (X11 or Wayland).
bool hasDisplay();

// Runs work in a child process, which ends with work's result, and waits for it to end. Work
// that can end its process abruptly (a display that cannot be reached makes Qt abort) cannot
// take this process with it. Call it only while this process runs one thread.
void runInChildProcess(const std::function<int()> &work);

// A file-size limit (ulimit -f, as cron and services may set) ends a process with SIGXFSZ at the
// first write past it, before anything is saved or said. Ignored, such a write fails with EFBIG
// ("File too large") and is reported like a full disk. Every program that writes files calls this
// first; the setting passes on to the programs it starts.
void ignoreFileSizeSignal();

} // namespace Platform
