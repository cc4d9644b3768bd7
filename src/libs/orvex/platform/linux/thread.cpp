#include "platform/thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace Orvex {
namespace Platform {

// A nice value a few steps above normal: enough to be scheduled ahead of ordinary work on
// a busy machine, without taking the processor from the rest of the desktop.
constexpr int aboveNormalNice = -5;

static_assert(sizeof(pthread_t) <= sizeof(unsigned long long), "a thread id fits the handle");

int Thread::start(void* (*threadEntry)(void*), void* threadArgument)
{
    if (started)
        return EBUSY;
    entry = threadEntry;
    argument = threadArgument;
    pthread_t id;
    int error = pthread_create(&id, nullptr, entry, argument);
    started = error == 0;
    if (started)
        handle = id;
    return error;
}

void Thread::join()
{
    if (!started)
        return;
    pthread_join(static_cast<pthread_t>(handle), nullptr);
    started = false;
}

void Thread::abandon()
{
    if (!started)
        return;
    pthread_detach(static_cast<pthread_t>(handle));
    started = false;
}

void raiseThreadPriority()
{
    // On Linux a nice value set for a thread id applies to that thread alone. Without the
    // right to raise it (no CAP_SYS_NICE, RLIMIT_NICE too low) the call fails harmlessly.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), aboveNormalNice);
}

void sleepMilliseconds(int milliseconds)
{
    timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
}

void yieldThread() { sched_yield(); }

long long monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace Platform
} // namespace Orvex
