/*
 * Hands the writer pointers straight into one block of memory, with one lock open at a time. The
 * writer locks, fills and unlocks; unlock raises commits with release, and the device calls
 * cursor, which loads it with acquire, before reading the bytes. A code stored by fail comes back
 * from lock, from the position query and from a play that has yet to start, while unlock ignores
 * it.
 */
#include "platform/memorysoundbuffer.h"

#include <errno.h>
#include <stdlib.h>

#include "platform/memorysounddevice.h"

namespace Orvex {
namespace Platform {

MemorySoundBuffer::MemorySoundBuffer(MemorySoundDevice& device, unsigned char* bytes, unsigned length, unsigned frameBytes)
    : length(length), frameBytes(frameBytes), device(device), bytes(bytes), playCursor(0), commits(0), failure(0),
      locked(false), playing(false)
{
}

MemorySoundBuffer::~MemorySoundBuffer()
{
    // The device has to let go of the memory before it is freed.
    if (playing)
        device.stopPlayback();
    free(bytes);
}

int MemorySoundBuffer::lock(unsigned offset, unsigned byteCount, void** first, unsigned* firstBytes, void** second,
                      unsigned* secondBytes, unsigned flags)
{
    *first = nullptr;
    *firstBytes = 0;
    *second = nullptr;
    *secondBytes = 0;
    if (flags & lockEntireBuffer) {
        offset = 0;
        byteCount = length;
    }
    if (offset >= length || byteCount == 0 || byteCount > length || locked)
        return -EINVAL;
    if (int code = deviceFailure())
        return code;
    unsigned untilEnd = length - offset;
    *first = bytes + offset;
    // With length 100, offset 80 and 30 bytes, untilEnd is 20: first covers 20 bytes at 80 and
    // second 10 bytes at 0.
    if (byteCount <= untilEnd) {
        *firstBytes = byteCount;
    } else {
        *firstBytes = untilEnd;
        *second = bytes;
        *secondBytes = byteCount - untilEnd;
    }
    locked = true;
    return 0;
}

int MemorySoundBuffer::unlock(void* first, unsigned firstBytes, void* second, unsigned secondBytes)
{
    unsigned char* p = static_cast<unsigned char*>(first);
    bool firstInside = p >= bytes && p < bytes + length && firstBytes <= static_cast<unsigned>(bytes + length - p);
    bool secondInside = second ? second == bytes && secondBytes < length : secondBytes == 0;
    // A refused unlock leaves the buffer locked, so the next lock fails too until a valid unlock
    // comes.
    if (!locked || !firstInside || !secondInside)
        return -EINVAL;
    locked = false;
    __atomic_fetch_add(&commits, 1u, __ATOMIC_RELEASE);
    return 0;
}

int MemorySoundBuffer::play()
{
    if (playing)
        return 0;
    if (int code = deviceFailure())
        return code;
    int code = device.startPlayback(*this);
    playing = code == 0;
    return code;
}

int MemorySoundBuffer::getCurrentPosition(unsigned* position)
{
    *position = __atomic_load_n(&playCursor, __ATOMIC_ACQUIRE);
    return deviceFailure();
}

unsigned MemorySoundBuffer::cursor() const
{
    (void)__atomic_load_n(&commits, __ATOMIC_ACQUIRE);
    return __atomic_load_n(&playCursor, __ATOMIC_ACQUIRE);
}

void MemorySoundBuffer::advance(unsigned byteCount)
{
    // Only this method moves the cursor once it is built, so its own load can be relaxed. With
    // length 100, cursor 90 and 250 bytes, 90 + 50 wraps to 40.
    unsigned next = (__atomic_load_n(&playCursor, __ATOMIC_RELAXED) + byteCount % length) % length;
    __atomic_store_n(&playCursor, next, __ATOMIC_RELEASE);
}

void MemorySoundBuffer::fail(int code) { __atomic_store_n(&failure, code, __ATOMIC_RELEASE); }

int MemorySoundBuffer::deviceFailure() const { return __atomic_load_n(&failure, __ATOMIC_ACQUIRE); }

} // namespace Platform
} // namespace Orvex
