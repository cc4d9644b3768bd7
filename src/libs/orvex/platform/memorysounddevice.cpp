/*
 * Creates the looping buffer for devices that play from memory, and accepts only the format the
 * device already holds.
 */
#include "platform/memorysounddevice.h"

#include <errno.h>
#include <stdlib.h>

#include "platform/failedsoundbuffer.h"
#include "platform/memorysoundbuffer.h"

namespace Orvex {
namespace Platform {

int MemorySoundDevice::createBuffer(const WaveFormat& bufferFormat, unsigned length, SoundBuffer** buffer)
{
    bool sameFormat = bufferFormat.formatTag == format.formatTag && bufferFormat.channels == format.channels &&
                      bufferFormat.framesPerSecond == format.framesPerSecond &&
                      bufferFormat.bitsPerSample == format.bitsPerSample &&
                      bufferFormat.blockAlign == format.blockAlign;
    // The format starts zeroed, so a blockAlign of 0 is refused before the modulo could divide by
    // it. The length must be whole frames: at 4 bytes per frame 4096 passes and 4098 does not.
    if (!sameFormat || format.blockAlign == 0 || length == 0 || length % format.blockAlign != 0)
        return FailedSoundBuffer::give(buffer, -EINVAL);
    unsigned char* bytes = static_cast<unsigned char*>(calloc(length, 1));
    if (!bytes)
        return FailedSoundBuffer::give(buffer, -ENOMEM);
    *buffer = new MemorySoundBuffer(*this, bytes, length, format.blockAlign);
    return 0;
}

} // namespace Platform
} // namespace Orvex
