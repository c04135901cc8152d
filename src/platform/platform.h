#pragma once

#include <QString>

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

} // namespace Platform
