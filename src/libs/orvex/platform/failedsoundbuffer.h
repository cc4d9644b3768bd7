#pragma once
// The buffer given when a secondary buffer cannot be created: every operation reports the
// failure again, and locks give no region. A program that goes on after the failed creation
// (the mini variant ignores results) thus plays nothing, but never writes through a buffer
// that is not there.
#include "platform/sounddevice.h"

namespace Orvex {
namespace Platform {

class FailedSoundBuffer : public SoundBuffer {
public:
    explicit FailedSoundBuffer(int failure) : failure(failure) {}
    // Puts a FailedSoundBuffer for `failure` into *buffer; returns the failure.
    static int give(SoundBuffer** buffer, int failure);

    int lock(unsigned offset, unsigned byteCount, void** first, unsigned* firstBytes, void** second,
             unsigned* secondBytes, unsigned flags) override;
    int unlock(void* first, unsigned firstBytes, void* second, unsigned secondBytes) override;
    int play() override;
    int getCurrentPosition(unsigned* playCursor) override;

    const int failure;
};

} // namespace Platform
} // namespace Orvex
