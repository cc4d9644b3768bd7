#pragma once
// The sound output as the Player uses it, in the shape of DirectSound: a device that
// cooperates with a window, a primary buffer that sets the format the device runs at, and a
// looping secondary buffer that the Player writes through lock and unlock while the device
// plays it. On Windows these are DirectSound's own objects; elsewhere the device plays a
// buffer in memory (memorysoundbuffer.h). Every operation returns 0 or the system's error
// code (sounderror.h names and describes it).
#include "platform/window.h"

namespace Orvex {
namespace Platform {

// The PCM wave format record.
struct WaveFormat {
    unsigned short formatTag; // 1: PCM
    unsigned short channels;
    unsigned framesPerSecond;
    unsigned bytesPerSecond;
    unsigned short blockAlign; // bytes per frame
    unsigned short bitsPerSample;
};

constexpr unsigned short pcmFormatTag = 1;

// Lock flag: lock the whole buffer, whatever the offset and byte count.
constexpr unsigned lockEntireBuffer = 2;

class SoundBuffer {
public:
    virtual ~SoundBuffer(); // releases the buffer; playback of it ends

    // Gives `byteCount` bytes from `offset` on as one region, or as two when the range runs
    // past the end: the first up to the end, the second from offset 0. `second` is null and
    // `secondBytes` 0 when the range does not wrap.
    virtual int lock(unsigned offset, unsigned byteCount, void** first, unsigned* firstBytes, void** second,
                     unsigned* secondBytes, unsigned flags) = 0;
    // Commits the regions of the last lock.
    virtual int unlock(void* first, unsigned firstBytes, void* second, unsigned secondBytes) = 0;
    // Starts looping playback from offset 0.
    virtual int play() = 0;
    // The play cursor, a byte offset 0..length - 1.
    virtual int getCurrentPosition(unsigned* playCursor) = 0;
};

class SoundDevice {
public:
    virtual ~SoundDevice();

    // Shares the device with other programs at priority level, on behalf of `window`. A
    // device that is no one else's needs nothing of it.
    virtual int setCooperativeLevel(WindowHandle window);
    // The primary buffer, through which the format is set; released by releasePrimaryBuffer
    // or with the device.
    virtual int createPrimaryBuffer();
    virtual void releasePrimaryBuffer();
    // Sets the format the device plays; a buffer must use the same one.
    virtual int setFormat(const WaveFormat& format) = 0;
    // Creates a silent looping buffer of `length` bytes in the device's format. A buffer is
    // given whatever the result; after a failure it only reports the failure again.
    virtual int createBuffer(const WaveFormat& format, unsigned length, SoundBuffer** buffer) = 0;

    // When this device stands in for a sound device that could not be opened, the error
    // that kept it from opening; 0 otherwise.
    int openError = 0;
    // The device's own buffer, in microseconds, where the system has one beside the looping
    // buffer (ALSA); 0 for the device's default. Set before setFormat.
    unsigned bufferMicroseconds = 0;
};

// Opens the system's default playback device.
int openSystemSoundDevice(SoundDevice** device);

} // namespace Platform
} // namespace Orvex
