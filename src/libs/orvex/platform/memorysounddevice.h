#pragma once
// A device that plays a MemorySoundBuffer: it runs at one PCM format and takes audio from the
// buffer at its play cursor, moving the cursor on as it takes it. Three stand behind it:
// ALSA's default playback device, a silent device that takes the audio in real time when no
// sound device can be opened, and a hand-driven device for tests. Errors are negative codes.
#include "platform/sounddevice.h"

namespace Orvex {
namespace Platform {

class MemorySoundBuffer;

class MemorySoundDevice : public SoundDevice {
public:
    // A silent buffer in memory, in the device's format; a FailedSoundBuffer when it cannot be.
    int createBuffer(const WaveFormat& format, unsigned length, SoundBuffer** buffer) override;

    // Begins taking audio from `buffer`, from offset 0 and in a loop.
    virtual int startPlayback(MemorySoundBuffer& buffer) = 0;
    // Stops taking audio; on return the device no longer touches the buffer.
    virtual void stopPlayback() = 0;

protected:
    WaveFormat format = {};
};

} // namespace Platform
} // namespace Orvex
