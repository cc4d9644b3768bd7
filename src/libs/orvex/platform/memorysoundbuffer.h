#pragma once
// The looping sound buffer of the systems without DirectSound: memory that the Player fills
// through lock and unlock and that a MemorySoundDevice plays from offset 0 in a loop. The
// play cursor is the offset up to which the device has taken the audio; everything from the
// cursor back to the writer's last fill has been played and may be rewritten. The cursor and
// the device's failure are shared between the device's thread and the writer and are read
// and written atomically.
#include "platform/sounddevice.h"

namespace Orvex {
namespace Platform {

class MemorySoundDevice;

class MemorySoundBuffer : public SoundBuffer {
public:
    MemorySoundBuffer(MemorySoundDevice& device, unsigned char* bytes, unsigned length, unsigned frameBytes);
    ~MemorySoundBuffer() override; // ends playback, then frees the memory
    MemorySoundBuffer(const MemorySoundBuffer&) = delete;
    MemorySoundBuffer& operator=(const MemorySoundBuffer&) = delete;

    int lock(unsigned offset, unsigned byteCount, void** first, unsigned* firstBytes, void** second,
             unsigned* secondBytes, unsigned flags) override;
    int unlock(void* first, unsigned firstBytes, void* second, unsigned secondBytes) override;
    int play() override;
    int getCurrentPosition(unsigned* playCursor) override;

    // For the devices.
    const unsigned char* data() const { return bytes; }
    unsigned char* mutableData() { return bytes; }
    // The play cursor; also makes every region unlocked so far visible to the caller, so a
    // device reads what the writer committed.
    unsigned cursor() const;
    // The device has taken `byteCount` more bytes.
    void advance(unsigned byteCount);
    // The device can no longer play; the next lock or position query reports `code`.
    void fail(int code);
    bool isLocked() const { return locked; }

    const unsigned length;
    const unsigned frameBytes;

private:
    int deviceFailure() const;

    MemorySoundDevice& device;
    unsigned char* const bytes;
    unsigned playCursor;
    unsigned commits; // counts unlocks; its release and acquire order the audio bytes
    int failure;
    bool locked;
    bool playing;
};

} // namespace Platform
} // namespace Orvex
