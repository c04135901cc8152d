/*
 * Writes exception reports into the error folder. The folder is kept behind a mutex because
 * start-up sets it and any thread that catches an exception reads it. A report's lines are joined
 * with CR LF and saved through QSaveFile, so a half-written report never takes the place of a
 * file. A failed save is only warned about.
 */
#include "exceptionreport.h"

#include "common/folders.h"
#include "common/savefile.h"
#include "common/velquinerror.h"
#include "platform/exceptiontracking.h"
#include "platform/platform.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <mutex>

namespace {

const QString Separator(28, u'-');

std::mutex gErrorDirLock;
QString gErrorDir;

void saveReport(const QStringList &lines)
{
    // Read once under the lock, so one report's path does not mix two folders when another thread
    // changes the folder meanwhile.
    const QString errorDir = ExceptionReports::errorDir();
    if (errorDir.isEmpty())
        return;
    const QString path = ExceptionReports::reportPath(errorDir, Platform::executablePath(),
                                                      QDateTime::currentDateTime());
    QSaveFile file(path);
    // The join puts nothing after the last line, so one more CR LF closes it.
    const QByteArray text = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || !SaveFile::write(file, text) ||
        !SaveFile::commit(file)) {
        qWarning("The exception report %s could not be saved: %s", qPrintable(path),
                 qPrintable(SaveFile::errorString(file)));
    }
}

} // namespace

namespace ExceptionReports {

void setErrorDir(const QString &folder)
{
    const std::lock_guard lock(gErrorDirLock);
    gErrorDir = folder;
}

QString errorDir()
{
    const std::lock_guard lock(gErrorDirLock);
    return gErrorDir;
}

QString reportPath(const QString &errorDir, const QString &programFile, const QDateTime &time)
{
    // WithTrailingBackslash adds the native separator only when the folder ends in neither it nor
    // "/".
    return WithTrailingBackslash(errorDir) + QFileInfo(programFile).fileName() +
           time.toString(QStringLiteral("-yyyy-MM-dd-HHmmsszzz")) + QStringLiteral(".txt");
}

} // namespace ExceptionReports

void WriteExceptionReport(const std::exception &E, const QString &CallerText) noexcept
{
    try {
        // The stack first: it is E's only until something else throws on this thread.
        const QStringList stack = ExceptionTracking::lastExceptionStack();
        QStringList lines;
        if (!CallerText.isEmpty())
            lines << CallerText << Separator;
        lines << ExceptionTracking::className(E) + QStringLiteral(": ") + failureMessage(E)
              << Separator << stack;
        // Any exception thrown while the lines are built or saved is caught below, so none leaves
        // this noexcept function.
        saveReport(lines);
    } catch (...) {
        // Out of memory while writing the report: the report is the one thing lost.
    }
}
