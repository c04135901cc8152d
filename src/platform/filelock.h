#pragma once

#include "platform/clock.h"

#include <QString>

#include <chrono>

// An advisory lock (flock) on a lock file, which every process of the user takes before it
// changes the file the lock stands for, so that changes made at once by different processes,
// or threads, follow one another. Held while the object lives; the kernel drops it when the
// process ends, however it ends.
class FileLock
{
public:
    // Takes the lock on path, made owner-only when missing, waiting at most timeout while
    // another holds it. Throws std::runtime_error saying why when the lock file cannot be opened
    // or locked, or the wait runs out.
    FileLock(const QString &path, std::chrono::milliseconds timeout,
             const Clock &clock = Clock::system());
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_descriptor = -1;
};
