#include "platform/mutex.h"

#include <windows.h>

namespace Orvex {
namespace Platform {

Mutex::~Mutex()
{
    if (handle)
        CloseHandle(handle);
}

// Unnamed, without security attributes, not owned. A Win32 mutex may be taken again by the
// thread that holds it.
int Mutex::create()
{
    handle = CreateMutexA(nullptr, FALSE, nullptr);
    return handle ? 0 : static_cast<int>(GetLastError());
}

void Mutex::lock() { WaitForSingleObject(handle, INFINITE); }

void Mutex::unlock() { ReleaseMutex(handle); }

} // namespace Platform
} // namespace Orvex
