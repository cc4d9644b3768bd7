#pragma once
// The thread of a device that takes audio from a looping buffer: started on one buffer at a
// time, raised above normal priority, and stopped through a flag its loop tests.
#include "platform/thread.h"

namespace Orvex {
namespace Platform {

class MemorySoundBuffer;

class PlaybackThread {
public:
    // Runs body(argument) on the thread for `played`; -EBUSY while it runs already, or the
    // negated errno when the thread cannot start.
    int start(MemorySoundBuffer& played, void (*body)(void*), void* argument);
    // Tells the loop to stop and waits for it; false when nothing was running.
    bool stop();
    bool stopRequested() const { return __atomic_load_n(&stopping, __ATOMIC_ACQUIRE); }

    MemorySoundBuffer* buffer = nullptr; // the buffer played, null while stopped

private:
    static void* run(void* self);

    Thread thread;
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    bool stopping = false;
};

} // namespace Platform
} // namespace Orvex
