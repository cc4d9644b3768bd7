#pragma once
// What plays sound: a device runs at one PCM format and takes audio from a looping
// SoundBuffer at the buffer's play cursor, moving the cursor on as it takes it. Three
// devices stand behind this interface: ALSA's default playback device, a silent device
// that takes the audio in real time when no sound device can be opened, and a hand-driven
// device for tests. Every operation returns 0 or a negative error code (sounderror.h).

namespace Orvex {
namespace Platform {

class SoundBuffer;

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

class SoundDevice {
public:
    virtual ~SoundDevice();

    // Sets the format the device plays; a buffer must use the same one.
    virtual int setFormat(const WaveFormat& format) = 0;
    // Creates a silent looping buffer of `length` bytes in the device's format.
    int createBuffer(const WaveFormat& format, unsigned length, SoundBuffer** buffer);

    // Begins taking audio from `buffer`, from offset 0 and in a loop.
    virtual int startPlayback(SoundBuffer& buffer) = 0;
    // Stops taking audio; on return the device no longer touches the buffer.
    virtual void stopPlayback() = 0;

    // When this device stands in for a sound device that could not be opened, the error
    // that kept it from opening; 0 otherwise.
    int openError = 0;

protected:
    WaveFormat format = {};
};

// Opens ALSA's default playback device. When it cannot be opened, gives the silent device
// instead, with openError telling why.
int openSystemSoundDevice(SoundDevice** device);

} // namespace Platform
} // namespace Orvex
