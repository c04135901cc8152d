#pragma once

#include <QString>
#include <QStringList>

#include <exception>

// Exception tracking. While it is on, every C++ throw in the process, ours, Qt's or the standard
// library's, records the call stack of the throwing thread at the throw, so the handler that
// catches the exception can tell where it came from. Each thread keeps the stack of its own most
// recent throw: a throw on a worker thread never touches the record of another thread.
namespace ExceptionTracking {

// Start-up step: from now on every throw records its stack. Call it before other threads start.
void start();
// Shut-down step: throws no longer record anything.
void stop();
bool isActive();

// The stack recorded for the most recent throw on the calling thread, innermost frame (the
// throw) first, one line per frame: the code module's file name and the address relative to it,
// then the routine and its source file and line where the program's symbols tell them. Empty
// when nothing was recorded. Call it in the handler, before anything else throws on this thread.
QStringList lastExceptionStack();

// The class of the exception object, readable ("VelquinError", "std::bad_alloc").
QString className(const std::exception &exception);

} // namespace ExceptionTracking
