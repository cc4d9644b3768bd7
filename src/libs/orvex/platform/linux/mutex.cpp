/*
 * Wraps a recursive pthread mutex kept on the heap; create has to succeed before lock or unlock,
 * because both pass the handle on without a null check.
 */
#include "platform/mutex.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

namespace Orvex {
namespace Platform {

Mutex::~Mutex()
{
    if (!handle)
        return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(handle));
    free(handle);
}

int Mutex::create()
{
    pthread_mutex_t* mutex = static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)));
    if (!mutex)
        return ENOMEM;
    pthread_mutexattr_t attributes;
    int error = pthread_mutexattr_init(&attributes);
    if (!error)
        error = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (!error)
        error = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error) {
        free(mutex);
        return error;
    }
    // The handle is set only after every step has succeeded, so a failed first create leaves it
    // null and the destructor returns early.
    handle = mutex;
    return 0;
}

void Mutex::lock() { pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle)); }

void Mutex::unlock() { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(handle)); }

} // namespace Platform
} // namespace Orvex
