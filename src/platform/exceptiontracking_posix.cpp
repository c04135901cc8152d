#include "exceptiontracking.h"

#include "exceptionhook.h"

#include <QFileInfo>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace/frame.hpp>

#include <cstdint>
#include <typeinfo>

#include <dlfcn.h>

namespace {

QString frameLine(void *returnAddress)
{
    // A return address points after its call; the call itself is one byte earlier.
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress) - 1;
    QString module = QStringLiteral("?");
    std::uintptr_t offset = address;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(address), &info) != 0) {
        if (info.dli_fname != nullptr)
            module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
        offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    QString line = module + QStringLiteral("+0x") + QString::number(offset, 16);

    const boost::stacktrace::frame frame(reinterpret_cast<const void *>(address));
    std::string routine = frame.name();
    if (routine.empty() && info.dli_sname != nullptr)
        routine = boost::core::demangle(info.dli_sname);
    if (!routine.empty())
        line += u' ' + QString::fromStdString(routine);
    const std::size_t sourceLine = frame.source_line();
    if (sourceLine > 0) {
        line += QStringLiteral(" (") +
                QFileInfo(QString::fromStdString(frame.source_file())).fileName() + u':' +
                QString::number(sourceLine) + u')';
    }
    return line;
}

} // namespace

namespace ExceptionTracking {

void start()
{
    // Everything a recording needs is loaded here, not inside a throw (which may be one of
    // running out of memory).
    ExceptionHook::prepare();
    ExceptionHook::setRecording(true);
}

void stop()
{
    ExceptionHook::setRecording(false);
}

bool isActive()
{
    return ExceptionHook::isRecording();
}

QStringList lastExceptionStack()
{
    if (!isActive())
        return {};
    // Copied first: rendering allocates, and a throw while it does would record over it.
    const ExceptionHook::RecordedStack record = ExceptionHook::lastThrow();
    QStringList lines;
    // Frame 0 is the recording itself, inside __cxa_throw.
    for (int i = 1; i < record.count; ++i)
        lines.append(frameLine(record.frames[i]));
    return lines;
}

QString className(const std::exception &exception)
{
    return QString::fromStdString(boost::core::demangle(typeid(exception).name()));
}

} // namespace ExceptionTracking
