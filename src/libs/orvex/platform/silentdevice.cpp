#include "platform/silentdevice.h"

#include <errno.h>

#include "platform/memorysoundbuffer.h"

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

int SilentDevice::startPlayback(MemorySoundBuffer& played) { return playback.start(played, consume, this); }

void SilentDevice::stopPlayback() { playback.stop(); }

void SilentDevice::consume(void* self) { static_cast<SilentDevice*>(self)->consumeUntilStopped(); }

void SilentDevice::consumeUntilStopped()
{
    MemorySoundBuffer* const buffer = playback.buffer;
    // Frames are counted from the start time, so the pace does not drift with late wake-ups.
    const long long start = monotonicNanoseconds();
    long long taken = 0;
    while (!playback.stopRequested()) {
        sleepMilliseconds(tickMilliseconds);
        long long due = (monotonicNanoseconds() - start) * format.framesPerSecond / 1000000000LL;
        buffer->advance(static_cast<unsigned>((due - taken) % (buffer->length / format.blockAlign)) *
                        format.blockAlign);
        taken = due;
    }
}

} // namespace Platform
} // namespace Orvex
