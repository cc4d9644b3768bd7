#pragma once
// The device that stands in when no sound device can be opened: it plays nothing, but its
// thread takes the buffer's audio in real time at the format's frame rate, so everything
// that writes the buffer runs exactly as with a sound card.
#include "platform/memorysounddevice.h"
#include "platform/playbackthread.h"

namespace Orvex {
namespace Platform {

class SilentDevice : public MemorySoundDevice {
public:
    ~SilentDevice() override;

    int setFormat(const WaveFormat& format) override;
    int startPlayback(MemorySoundBuffer& buffer) override;
    void stopPlayback() override;

private:
    static void consume(void* self);
    void consumeUntilStopped();

    PlaybackThread playback;
};

} // namespace Platform
} // namespace Orvex
