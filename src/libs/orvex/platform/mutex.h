#pragma once
// The engine mutex: a recursive pthread mutex (the holder may lock it again), and its
// scoped lock. Creation failure raises Win32Exception with the system's text.
#include <pthread.h>

#include "liborvex/variant.h"
#if !ORVEX_MINI
#include "liborvex/exception.h"
#endif

namespace Orvex {
namespace Platform {

#if !ORVEX_MINI
class Mutex {
public:
    Mutex()
    {
        pthread_mutexattr_t attributes;
        int error = pthread_mutexattr_init(&attributes);
        if (!error)
            error = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        if (!error)
            error = pthread_mutex_init(&handle, &attributes);
        pthread_mutexattr_destroy(&attributes);
        if (error)
            throw Win32Exception(error);
    }
    ~Mutex() { pthread_mutex_destroy(&handle); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { pthread_mutex_lock(&handle); }
    void unlock() { pthread_mutex_unlock(&handle); }

private:
    pthread_mutex_t handle;
};

class MutexLock {
public:
    explicit MutexLock(Mutex& m) : mutex(m) { mutex.lock(); }
    ~MutexLock() { mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex;
};
#endif

} // namespace Platform
} // namespace Orvex
