#pragma once

#include <QDateTime>
#include <QString>

#include <exception>

// Exception reports: a failed image conversion is not shown to the user; it leaves a small text
// file for the administrator instead, naming the exception and the call stack of its throw, in
// the error folder of the server configuration record. The stack comes from exception tracking
// (platform/exceptiontracking.h), which start-up switches on.
namespace ExceptionReports {

// The folder reports go to, the configuration record's ErrorDir, handed over at start-up. While
// it is empty no report is written: a relative name would land wherever the process happens to
// run.
void setErrorDir(const QString &folder);
QString errorDir();

// The report file for a report written at time by programFile: errorDir, the program file's name
// with its extension, the local time as "-yyyy-mm-dd-hhnnsszzz", ".txt". For fax.exe at 3 March
// 2021 14:05:07.089: fax.exe-2021-03-03-140507089.txt. Two reports of one millisecond share it,
// and the later replaces the earlier.
QString reportPath(const QString &errorDir, const QString &programFile, const QDateTime &time);

} // namespace ExceptionReports

// Writes the report of E, just caught, into the error folder. Lines end in CR LF: callerText and
// a separator of 28 hyphens when callerText is not empty, then the exception's class, ": " and
// its message, the separator, and one line per frame of the stack recorded for the most recent
// throw on this thread. So call it inside the handler that caught E, on its thread, before
// anything else throws there. A report that cannot be saved (no error folder, a folder that does
// not exist or cannot be written) is noted on the error output and dropped: nothing leaves this
// function.
void WriteExceptionReport(const std::exception &E, const QString &CallerText) noexcept;
