#pragma once
// ALSA's default playback device (so PulseAudio and PipeWire serve it too). The device's
// thread writes the buffer's audio to the PCM from the play cursor on, one period at a time,
// and moves the cursor on by what ALSA has taken. Underruns are recovered from; any other
// failure ends the thread and is reported by the buffer's next lock or position query.
#include "platform/memorysounddevice.h"
#include "platform/playbackthread.h"

struct _snd_pcm;

namespace Orvex {
namespace Platform {

class AlsaDevice : public MemorySoundDevice {
public:
    // Opens the "default" playback PCM.
    static int open(AlsaDevice** device);
    ~AlsaDevice() override;

    int setFormat(const WaveFormat& format) override;
    int startPlayback(MemorySoundBuffer& buffer) override;
    void stopPlayback() override;

private:
    explicit AlsaDevice(_snd_pcm* pcm) : pcm(pcm) {}
    static void feed(void* self);
    void feedUntilStopped();

    _snd_pcm* pcm;
    PlaybackThread playback;
    unsigned long periodFrames = 0;
};

} // namespace Platform
} // namespace Orvex
