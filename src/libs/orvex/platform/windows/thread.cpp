#include "platform/thread.h"

#include <windows.h>

namespace Orvex {
namespace Platform {

// CreateThread's entry has a signature of its own; this one runs the thread's entry on it.
struct ThreadStart {
    static DWORD WINAPI run(void* self)
    {
        Thread& thread = *static_cast<Thread*>(self);
        thread.entry(thread.argument);
        return 0;
    }
};

int Thread::start(void* (*threadEntry)(void*), void* threadArgument)
{
    if (started)
        return ERROR_BUSY;
    entry = threadEntry;
    argument = threadArgument;
    HANDLE created = CreateThread(nullptr, 0, ThreadStart::run, this, 0, nullptr);
    if (!created)
        return static_cast<int>(GetLastError());
    handle = reinterpret_cast<unsigned long long>(created);
    started = true;
    return 0;
}

void Thread::join()
{
    if (!started)
        return;
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    started = false;
}

void Thread::abandon()
{
    if (!started)
        return;
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    started = false;
}

void raiseThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }

void sleepMilliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void yieldThread() { SwitchToThread(); }

long long monotonicNanoseconds()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so the product cannot overflow.
    long long seconds = now.QuadPart / frequency.QuadPart;
    long long rest = now.QuadPart % frequency.QuadPart;
    return seconds * 1000000000LL + rest * 1000000000LL / frequency.QuadPart;
}

} // namespace Platform
} // namespace Orvex
