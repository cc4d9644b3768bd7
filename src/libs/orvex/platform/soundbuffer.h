#pragma once
// The looping sound buffer: memory that a writer fills through lock and unlock and that a
// SoundDevice plays from offset 0 in a loop. The play cursor is the offset up to which the
// device has taken the audio; everything from the cursor back to the writer's last fill
// has been played and may be rewritten. The cursor and the device's failure are shared
// between the device's thread and the writer and are read and written atomically.

namespace Orvex {
namespace Platform {

class SoundDevice;

// Lock flag: lock the whole buffer, whatever the offset and byte count.
constexpr unsigned lockEntireBuffer = 2;

class SoundBuffer {
public:
    SoundBuffer(SoundDevice& device, unsigned char* bytes, unsigned length, unsigned frameBytes);
    ~SoundBuffer(); // ends playback, then frees the memory
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Gives `byteCount` bytes from `offset` on as one region, or as two when the range runs
    // past the end: the first up to the end, the second from offset 0. `second` is null and
    // `secondBytes` 0 when the range does not wrap.
    int lock(unsigned offset, unsigned byteCount, void** first, unsigned* firstBytes, void** second,
             unsigned* secondBytes, unsigned flags);
    // Commits the regions of the last lock.
    int unlock(void* first, unsigned firstBytes, void* second, unsigned secondBytes);
    // Starts looping playback from offset 0.
    int play();
    // The play cursor, a byte offset 0..length - 1.
    int getCurrentPosition(unsigned* playCursor);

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

    SoundDevice& device;
    unsigned char* const bytes;
    unsigned playCursor;
    unsigned commits; // counts unlocks; its release and acquire order the audio bytes
    int failure;
    bool locked;
    bool playing;
};

} // namespace Platform
} // namespace Orvex
