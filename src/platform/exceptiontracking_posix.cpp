#include "exceptiontracking.h"

#include <QFileInfo>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace/frame.hpp>

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include <dlfcn.h>
#include <execinfo.h>

namespace {

// Deep enough for the conversion's call chain under the event loop or a worker's.
constexpr int MaxFrames = 64;

// Plain data, so a thread's record needs no construction and a throw never allocates for it.
struct RecordedStack
{
    void *frames[MaxFrames];
    int count;
};
thread_local RecordedStack tLastThrow;

std::atomic<bool> gTracking{false};

// The type information comes as std::type_info *; the compiler declares it as void *.
using CxaThrow = void (*)(void *, void *, void (*)(void *));

// The C++ runtime's own throw, the next definition after ours in the lookup order.
CxaThrow runtimeThrow()
{
    static const CxaThrow found = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return found;
}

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

// Every throw goes through the runtime's __cxa_throw; this library comes before the runtime in
// the lookup order, so its definition is the one that throws run, and it hands on to the
// runtime's after recording the stack. A rethrow (throw;) keeps the first throw's stack.
extern "C" [[noreturn]] void __cxa_throw(void *object, void *type, void (*destroy)(void *))
{
    if (gTracking.load(std::memory_order_relaxed)) {
        RecordedStack &record = tLastThrow;
        record.count = backtrace(record.frames, MaxFrames);
    }
    runtimeThrow()(object, type, destroy);
    __builtin_unreachable();
}

namespace ExceptionTracking {

void Start()
{
    // The first stack walk loads the unwinder, and the runtime's throw is looked up once: both
    // happen here, not inside a throw (which may be one of running out of memory).
    runtimeThrow();
    void *warmUp[1];
    backtrace(warmUp, 1);
    gTracking.store(true);
}

void Stop()
{
    gTracking.store(false);
}

bool IsActive()
{
    return gTracking.load();
}

QStringList LastExceptionStack()
{
    if (!IsActive())
        return {};
    // Copied first: rendering allocates, and a throw while it does would record over it.
    const RecordedStack record = tLastThrow;
    QStringList lines;
    // Frame 0 is the recording itself, inside __cxa_throw.
    for (int i = 1; i < record.count; ++i)
        lines.append(frameLine(record.frames[i]));
    return lines;
}

QString ClassName(const std::exception &exception)
{
    return QString::fromStdString(boost::core::demangle(typeid(exception).name()));
}

} // namespace ExceptionTracking
