#include "platform/silentdevice.h"

#include <errno.h>

#include "platform/soundbuffer.h"

namespace Orvex {
namespace Platform {

// The clock is read this often; the cursor follows it in whole frames.
constexpr int tickMilliseconds = 5;

SilentDevice::~SilentDevice() { stopPlayback(); }

int SilentDevice::setFormat(const WaveFormat& wanted)
{
    if (wanted.formatTag != pcmFormatTag || wanted.blockAlign == 0 || wanted.framesPerSecond == 0)
        return -EINVAL;
    format = wanted;
    return 0;
}

int SilentDevice::startPlayback(SoundBuffer& played)
{
    if (buffer)
        return -EBUSY;
    buffer = &played;
    __atomic_store_n(&stopping, false, __ATOMIC_RELEASE);
    int error = thread.start(consume, this);
    if (error) {
        buffer = nullptr;
        return -error;
    }
    return 0;
}

void SilentDevice::stopPlayback()
{
    if (!buffer)
        return;
    __atomic_store_n(&stopping, true, __ATOMIC_RELEASE);
    thread.join();
    buffer = nullptr;
}

void* SilentDevice::consume(void* self)
{
    raiseThreadPriority();
    static_cast<SilentDevice*>(self)->consumeUntilStopped();
    return nullptr;
}

void SilentDevice::consumeUntilStopped()
{
    // Frames are counted from the start time, so the pace does not drift with late wake-ups.
    const long long start = monotonicNanoseconds();
    long long taken = 0;
    while (!__atomic_load_n(&stopping, __ATOMIC_ACQUIRE)) {
        sleepMilliseconds(tickMilliseconds);
        long long due = (monotonicNanoseconds() - start) * format.framesPerSecond / 1000000000LL;
        buffer->advance(static_cast<unsigned>((due - taken) % (buffer->length / format.blockAlign)) *
                        format.blockAlign);
        taken = due;
    }
}

} // namespace Platform
} // namespace Orvex
