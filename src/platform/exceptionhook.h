#pragma once

// The recording half of exception tracking (exceptiontracking.h), kept apart: it defines the C++
// runtime's throw entry, which must not meet the runtime's own declaration of it (cxxabi.h).
namespace ExceptionHook {

// Deep enough for the conversion's call chain under the event loop or a worker's.
inline constexpr int MaxFrames = 64;

// Plain data, so a thread's record needs no construction and a throw never allocates for it.
struct RecordedStack
{
    void *frames[MaxFrames];
    int count;
};

// Loads what the first recording would otherwise load inside a throw.
void prepare();
void setRecording(bool on);
bool isRecording();
// The calling thread's record of its most recent throw; frame 0 is the recording itself.
RecordedStack lastThrow();

} // namespace ExceptionHook
