#pragma once
// A hand-driven device for tests: it plays nothing until told to, and then moves the play
// cursor on by exactly the bytes asked for, handing over the audio it passed.
#include "platform/memorysounddevice.h"

namespace Orvex {
namespace Platform {

class ManualDevice : public MemorySoundDevice {
public:
    ~ManualDevice() override;

    int setFormat(const WaveFormat& format) override;
    int startPlayback(MemorySoundBuffer& buffer) override;
    void stopPlayback() override;

    // Takes `byteCount` bytes from the play cursor on, wrapping around as often as needed,
    // copies them to `heard` when it is not null, and then moves the cursor in one step.
    // Does nothing while not playing.
    void advance(unsigned byteCount, unsigned char* heard = nullptr);
    // The device fails: the buffer reports `code` from now on.
    void fail(int code);

    // Set to make setFormat or startPlayback fail with this code.
    int formatError = 0;
    int playError = 0;

    MemorySoundBuffer* buffer = nullptr;
    // What the buffer held when playback stopped, and whether it was locked then.
    unsigned char* bytesAtStop = nullptr;
    bool lockedAtStop = false;
};

} // namespace Platform
} // namespace Orvex
