/*
 * Runs a device's loop on its own thread, where a non-null buffer marks it as running; stop joins
 * before it clears that pointer.
 */
#include "platform/playbackthread.h"

#include <errno.h>

namespace Orvex {
namespace Platform {

int PlaybackThread::start(MemorySoundBuffer& played, void (*runBody)(void*), void* runArgument)
{
    if (buffer)
        return -EBUSY;
    buffer = &played;
    body = runBody;
    argument = runArgument;
    // An earlier stop leaves the flag true, so it is reset before the thread starts, or the new
    // loop would end at once.
    __atomic_store_n(&stopping, false, __ATOMIC_RELEASE);
    int error = thread.start(run, this);
    if (error) {
        buffer = nullptr;
        return -error;
    }
    return 0;
}

bool PlaybackThread::stop()
{
    if (!buffer)
        return false;
    __atomic_store_n(&stopping, true, __ATOMIC_RELEASE);
    thread.join();
    buffer = nullptr;
    return true;
}

void* PlaybackThread::run(void* self)
{
    raiseThreadPriority();
    PlaybackThread& playback = *static_cast<PlaybackThread*>(self);
    playback.body(playback.argument);
    return nullptr;
}

} // namespace Platform
} // namespace Orvex
