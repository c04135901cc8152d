#include "exceptionhook.h"

#include <atomic>

#include <dlfcn.h>
#include <execinfo.h>

namespace {

thread_local ExceptionHook::RecordedStack tLastThrow;
std::atomic<bool> gRecording{false};

// The type information is a std::type_info *; the compiler's own declaration says void *.
using CxaThrow = void (*)(void *, void *, void (*)(void *));

// The C++ runtime's own throw, the next definition after ours in the lookup order.
CxaThrow runtimeThrow()
{
    static const CxaThrow found = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return found;
}

} // namespace

// Every throw goes through the runtime's __cxa_throw; this library comes before the runtime in
// the lookup order, so its definition is the one that throws run, and it hands on to the
// runtime's after recording the stack. A rethrow (throw;) keeps the first throw's stack.
extern "C" [[noreturn]] void __cxa_throw(void *object, void *type, void (*destroy)(void *))
{
    if (gRecording.load(std::memory_order_relaxed)) {
        ExceptionHook::RecordedStack &record = tLastThrow;
        record.count = backtrace(record.frames, ExceptionHook::MaxFrames);
    }
    runtimeThrow()(object, type, destroy);
    __builtin_unreachable();
}

namespace ExceptionHook {

void prepare()
{
    // The first stack walk loads the unwinder, and the runtime's throw is looked up once.
    runtimeThrow();
    void *warmUp[1];
    backtrace(warmUp, 1);
}

void setRecording(bool on)
{
    gRecording.store(on);
}

bool isRecording()
{
    return gRecording.load();
}

RecordedStack lastThrow()
{
    return tLastThrow;
}

} // namespace ExceptionHook
