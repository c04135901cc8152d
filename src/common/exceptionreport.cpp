#include "exceptionreport.h"

#include "common/folders.h"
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

QString messageOf(const std::exception &exception)
{
    if (const auto *error = dynamic_cast<const VelquinError *>(&exception))
        return error->message();
    return QString::fromUtf8(exception.what());
}

void saveReport(const QStringList &lines)
{
    const QString errorDir = ExceptionReports::ErrorDir();
    if (errorDir.isEmpty())
        return;
    const QString path = ExceptionReports::ReportPath(errorDir, Platform::executablePath(),
                                                      QDateTime::currentDateTime());
    QSaveFile file(path);
    const QByteArray text = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qWarning("The exception report %s could not be saved: %s", qPrintable(path),
                 qPrintable(file.errorString()));
    }
}

} // namespace

namespace ExceptionReports {

void SetErrorDir(const QString &folder)
{
    const std::lock_guard lock(gErrorDirLock);
    gErrorDir = folder;
}

QString ErrorDir()
{
    const std::lock_guard lock(gErrorDirLock);
    return gErrorDir;
}

QString ReportPath(const QString &errorDir, const QString &programFile, const QDateTime &time)
{
    return WithTrailingBackslash(errorDir) + QFileInfo(programFile).fileName() +
           time.toString(QStringLiteral("-yyyy-MM-dd-HHmmsszzz")) + QStringLiteral(".txt");
}

} // namespace ExceptionReports

void WriteExceptionReport(const std::exception &E, const QString &CallerText) noexcept
{
    try {
        // The stack first: it is E's only until something else throws on this thread.
        const QStringList stack = ExceptionTracking::LastExceptionStack();
        QStringList lines;
        if (!CallerText.isEmpty())
            lines << CallerText << Separator;
        lines << ExceptionTracking::ClassName(E) + QStringLiteral(": ") + messageOf(E) << Separator
              << stack;
        saveReport(lines);
    } catch (...) {
        // Out of memory while writing the report: the report is the one thing lost.
    }
}
