/*
 * Keeps the playing state in one atomic pointer: starting publishes the borrowed buffer, stopping
 * clears it, and advancing or failing does nothing while it is null. Stopping also leaves a heap
 * copy of the bytes, which the device owns.
 */
#include "doubles/manualdevice.h"

#include <stdlib.h>
#include <string.h>

#include "platform/memorysoundbuffer.h"

namespace Orvex {
namespace Platform {

ManualDevice::~ManualDevice() { free(bytesAtStop); }

int ManualDevice::setFormat(const WaveFormat& wanted)
{
    if (formatError)
        return formatError;
    format = wanted;
    return 0;
}

int ManualDevice::startPlayback(MemorySoundBuffer& played)
{
    if (playError)
        return playError;
    __atomic_store_n(&buffer, &played, __ATOMIC_RELEASE);
    return 0;
}

void ManualDevice::stopPlayback()
{
    MemorySoundBuffer* played = __atomic_load_n(&buffer, __ATOMIC_ACQUIRE);
    // A repeated stop ends here, so the snapshot from the first one survives.
    if (!played)
        return;
    lockedAtStop = played->isLocked();
    // Each restart and stop replaces the previous snapshot.
    free(bytesAtStop);
    bytesAtStop = static_cast<unsigned char*>(malloc(played->length));
    if (bytesAtStop)
        memcpy(bytesAtStop, played->data(), played->length);
    // Cleared last with release order, so a thread that loads null with acquire also sees the
    // finished snapshot.
    __atomic_store_n(&buffer, nullptr, __ATOMIC_RELEASE);
}

void ManualDevice::advance(unsigned byteCount, unsigned char* heard)
{
    MemorySoundBuffer* played = __atomic_load_n(&buffer, __ATOMIC_ACQUIRE);
    if (!played)
        return;
    // The copy goes round the buffer as often as needed; the cursor then moves in one step, as
    // a device seen only every now and then would have moved it.
    unsigned cursor = played->cursor();
    if (heard) {
        // With length 8, cursor 6 and byteCount 12, the steps are 2, 8 and 2 bytes.
        for (unsigned done = 0; done < byteCount;) {
            unsigned position = (cursor + done) % played->length;
            unsigned step = played->length - position;
            if (step > byteCount - done)
                step = byteCount - done;
            memcpy(heard + done, played->data() + position, step);
            done += step;
        }
    }
    played->advance(byteCount);
}

void ManualDevice::fail(int code)
{
    MemorySoundBuffer* played = __atomic_load_n(&buffer, __ATOMIC_ACQUIRE);
    if (played)
        played->fail(code);
}

} // namespace Platform
} // namespace Orvex
