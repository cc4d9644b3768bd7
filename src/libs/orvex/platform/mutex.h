#pragma once
// The engine mutex: a recursive mutex (the holder may lock it again) and its scoped lock.
// Creation reports the system's error code; the engine decides what a failure means.

namespace Orvex {
namespace Platform {

class Mutex {
public:
    Mutex() = default;
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Creates the system's mutex, unowned: 0, or the system's error code.
    int create();
    // Wait without time limit; only after a successful create.
    void lock();
    void unlock();

private:
    void* handle = nullptr;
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

} // namespace Platform
} // namespace Orvex
