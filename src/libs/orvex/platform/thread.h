#pragma once
// The platform's threads: start and join, a modest priority raise, and sleeping.
#include <pthread.h>

namespace Orvex {
namespace Platform {

class Thread {
public:
    Thread() = default;
    ~Thread() { join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs entry(argument) on a new thread with the default stack size; 0 or an errno value.
    int start(void* (*entry)(void*), void* argument);
    // Waits without time limit until the thread has ended; does nothing when none was started.
    void join();
    // Lets the thread run on unjoined, to end with the process.
    void abandon();

private:
    pthread_t handle = {};
    bool started = false;
};

// Raises the calling thread above normal priority where the system allows it; otherwise
// leaves it as it is.
void raiseThreadPriority();

void sleepMilliseconds(int milliseconds);

// Monotonic time in nanoseconds.
long long monotonicNanoseconds();

} // namespace Platform
} // namespace Orvex
