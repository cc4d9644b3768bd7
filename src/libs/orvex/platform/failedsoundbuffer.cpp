/*
 * Answers each buffer call with the failure code stored at construction, so the creation error
 * resurfaces at every later use.
 */
#include "platform/failedsoundbuffer.h"

namespace Orvex {
namespace Platform {

int FailedSoundBuffer::give(SoundBuffer** buffer, int failure)
{
    *buffer = new FailedSoundBuffer(failure);
    return failure;
}

// Both regions come back null with zero bytes, so a caller that copies by the returned sizes
// writes nothing.
int FailedSoundBuffer::lock(unsigned, unsigned, void** first, unsigned* firstBytes, void** second,
                            unsigned* secondBytes, unsigned)
{
    *first = nullptr;
    *firstBytes = 0;
    *second = nullptr;
    *secondBytes = 0;
    return failure;
}

int FailedSoundBuffer::unlock(void*, unsigned, void*, unsigned) { return failure; }

int FailedSoundBuffer::play() { return failure; }

// The position stays where the caller had it.
int FailedSoundBuffer::getCurrentPosition(unsigned*) { return failure; }

} // namespace Platform
} // namespace Orvex
