#include "platform/linux/alsadevice.h"

#include <alsa/asoundlib.h>

#include "platform/memorysoundbuffer.h"

namespace Orvex {
namespace Platform {

// ALSA's own buffer, on top of the looping buffer: long enough to ride out a late wake-up of
// the device thread, short enough to add little to the latency.
constexpr unsigned alsaBufferMicroseconds = 100000;
constexpr unsigned alsaPeriodMicroseconds = 20000;
// How long one wait for room in ALSA's buffer may last before the stop flag is looked at.
constexpr int waitMilliseconds = 50;

// ALSA reports failures on stderr by default; here every failure is a returned code.
static void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

int AlsaDevice::open(AlsaDevice** device)
{
    *device = nullptr;
    snd_lib_error_set_handler(ignoreAlsaMessage);
    snd_pcm_t* pcm = nullptr;
    int code = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (code < 0)
        return code;
    *device = new AlsaDevice(pcm);
    return 0;
}

AlsaDevice::~AlsaDevice()
{
    stopPlayback();
    snd_pcm_close(pcm);
}

int AlsaDevice::setFormat(const WaveFormat& wanted)
{
    if (wanted.formatTag != pcmFormatTag || wanted.bitsPerSample != 16 || wanted.channels == 0 ||
        wanted.blockAlign != wanted.channels * 2)
        return -EINVAL;
    snd_pcm_hw_params_t* hardware;
    snd_pcm_hw_params_alloca(&hardware);
    // A shorter buffer than the default takes periods of a quarter of it.
    unsigned bufferTime = bufferMicroseconds ? bufferMicroseconds : alsaBufferMicroseconds;
    unsigned periodTime = bufferMicroseconds ? bufferMicroseconds / 4 : alsaPeriodMicroseconds;
    snd_pcm_uframes_t bufferFrames = 0;
    int code = snd_pcm_hw_params_any(pcm, hardware);
    if (code >= 0)
        code = snd_pcm_hw_params_set_rate_resample(pcm, hardware, 1);
    if (code >= 0)
        code = snd_pcm_hw_params_set_access(pcm, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (code >= 0)
        code = snd_pcm_hw_params_set_format(pcm, hardware, SND_PCM_FORMAT_S16_LE);
    if (code >= 0)
        code = snd_pcm_hw_params_set_channels(pcm, hardware, wanted.channels);
    if (code >= 0)
        code = snd_pcm_hw_params_set_rate(pcm, hardware, wanted.framesPerSecond, 0);
    if (code >= 0)
        code = snd_pcm_hw_params_set_buffer_time_near(pcm, hardware, &bufferTime, nullptr);
    if (code >= 0)
        code = snd_pcm_hw_params_set_period_time_near(pcm, hardware, &periodTime, nullptr);
    if (code >= 0)
        code = snd_pcm_hw_params(pcm, hardware);
    if (code >= 0)
        code = snd_pcm_hw_params_get_period_size(hardware, &periodFrames, nullptr);
    if (code >= 0)
        code = snd_pcm_hw_params_get_buffer_size(hardware, &bufferFrames);
    if (code < 0)
        return code;

    // Playback begins once ALSA's buffer is full, and the thread wakes for each period.
    snd_pcm_sw_params_t* software;
    snd_pcm_sw_params_alloca(&software);
    code = snd_pcm_sw_params_current(pcm, software);
    if (code >= 0)
        code = snd_pcm_sw_params_set_start_threshold(pcm, software, bufferFrames);
    if (code >= 0)
        code = snd_pcm_sw_params_set_avail_min(pcm, software, periodFrames);
    if (code >= 0)
        code = snd_pcm_sw_params(pcm, software);
    if (code < 0)
        return code;
    format = wanted;
    return 0;
}

int AlsaDevice::startPlayback(MemorySoundBuffer& played) { return playback.start(played, feed, this); }

void AlsaDevice::stopPlayback()
{
    if (playback.stop())
        snd_pcm_drop(pcm);
}

void AlsaDevice::feed(void* self) { static_cast<AlsaDevice*>(self)->feedUntilStopped(); }

void AlsaDevice::feedUntilStopped()
{
    MemorySoundBuffer* const buffer = playback.buffer;
    const unsigned frameBytes = buffer->frameBytes;
    const snd_pcm_uframes_t bufferFrames = buffer->length / frameBytes;
    while (!playback.stopRequested()) {
        snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
        int code = 0;
        if (room >= 0 && static_cast<snd_pcm_uframes_t>(room) < periodFrames) {
            code = snd_pcm_wait(pcm, waitMilliseconds);
            if (code >= 0)
                continue;
        } else if (room >= 0) {
            // Up to the end of the looping buffer; the next pass goes on from its start.
            unsigned cursor = buffer->cursor();
            snd_pcm_uframes_t frames = bufferFrames - cursor / frameBytes;
            if (frames > static_cast<snd_pcm_uframes_t>(room))
                frames = static_cast<snd_pcm_uframes_t>(room);
            snd_pcm_sframes_t taken = snd_pcm_writei(pcm, buffer->data() + cursor, frames);
            if (taken >= 0) {
                buffer->advance(static_cast<unsigned>(taken) * frameBytes);
                continue;
            }
            code = static_cast<int>(taken);
        } else {
            code = static_cast<int>(room);
        }
        if (code == -EAGAIN)
            continue;
        // An underrun (-EPIPE) or a suspend (-ESTRPIPE) restarts the stream; anything else
        // means the device is gone.
        code = snd_pcm_recover(pcm, code, 1);
        if (code < 0) {
            buffer->fail(code);
            return;
        }
    }
}

} // namespace Platform
} // namespace Orvex
