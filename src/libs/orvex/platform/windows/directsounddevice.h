#pragma once
// DirectSound 8 on the default playback device. The device, its primary buffer and each
// secondary buffer are DirectSound's own interfaces, released with their objects. A device
// whose creation failed stays inert: every operation on it returns the failure, so a program
// that goes on after a failed step (the mini variant ignores results) never calls through a
// missing interface; a secondary buffer that cannot be created is a FailedSoundBuffer.
#include "platform/sounddevice.h"

struct IDirectSound8;
struct IDirectSoundBuffer;

namespace Orvex {
namespace Platform {

class DirectSoundBuffer : public SoundBuffer {
public:
    explicit DirectSoundBuffer(IDirectSoundBuffer* buffer) : buffer(buffer) {}
    ~DirectSoundBuffer() override;
    DirectSoundBuffer(const DirectSoundBuffer&) = delete;
    DirectSoundBuffer& operator=(const DirectSoundBuffer&) = delete;

    int lock(unsigned offset, unsigned byteCount, void** first, unsigned* firstBytes, void** second,
             unsigned* secondBytes, unsigned flags) override;
    int unlock(void* first, unsigned firstBytes, void* second, unsigned secondBytes) override;
    int play() override;
    int getCurrentPosition(unsigned* playCursor) override;

private:
    IDirectSoundBuffer* const buffer;
};

class DirectSoundDevice : public SoundDevice {
public:
    // DirectSoundCreate8 on the default device. The device exists whatever the result.
    static int open(DirectSoundDevice** device);
    ~DirectSoundDevice() override; // the primary buffer first, then the device

    int setCooperativeLevel(WindowHandle window) override;
    int createPrimaryBuffer() override;
    void releasePrimaryBuffer() override;
    int setFormat(const WaveFormat& format) override;
    // The looping secondary buffer: it reports its play cursor as DirectSound plays it, keeps
    // playing without the focus, and has a volume control.
    int createBuffer(const WaveFormat& format, unsigned length, SoundBuffer** buffer) override;

private:
    DirectSoundDevice(IDirectSound8* directSound, int failure) : directSound(directSound), failure(failure) {}

    IDirectSound8* const directSound;
    const int failure;
    IDirectSoundBuffer* primaryBuffer = nullptr;
};

} // namespace Platform
} // namespace Orvex
