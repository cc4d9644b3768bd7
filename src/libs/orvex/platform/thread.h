#pragma once
// The platform's threads: start and join, a modest priority raise, sleeping and yielding.

namespace Orvex {
namespace Platform {

class Thread {
public:
    Thread() = default;
    ~Thread() { join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs entry(argument) on a new thread with the default stack size: 0, or the system's
    // error code.
    int start(void* (*entry)(void*), void* argument);
    // Waits without time limit until the thread has ended; does nothing when none was started.
    void join();
    // Lets the thread run on unjoined, to end with the process.
    void abandon();

private:
    friend struct ThreadStart; // where a system whose threads start otherwise begins them

    void* (*entry)(void*) = nullptr;
    void* argument = nullptr;
    unsigned long long handle = 0; // the system's handle of the thread, while started
    bool started = false;
};

// Raises the calling thread above normal priority where the system allows it; otherwise
// leaves it as it is.
void raiseThreadPriority();

void sleepMilliseconds(int milliseconds);

// Offers the rest of the calling thread's time slice to any thread ready to run.
void yieldThread();

// Monotonic time in nanoseconds.
long long monotonicNanoseconds();

} // namespace Platform
} // namespace Orvex
