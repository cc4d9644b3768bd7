#include "platform/sounddevice.h"

#include <errno.h>
#include <stdlib.h>

#include "platform/alsadevice.h"
#include "platform/silentdevice.h"
#include "platform/soundbuffer.h"

namespace Orvex {
namespace Platform {

SoundDevice::~SoundDevice() = default;

int SoundDevice::createBuffer(const WaveFormat& bufferFormat, unsigned length, SoundBuffer** buffer)
{
    *buffer = nullptr;
    bool sameFormat = bufferFormat.formatTag == format.formatTag && bufferFormat.channels == format.channels &&
                      bufferFormat.framesPerSecond == format.framesPerSecond &&
                      bufferFormat.bitsPerSample == format.bitsPerSample &&
                      bufferFormat.blockAlign == format.blockAlign;
    if (!sameFormat || format.blockAlign == 0 || length == 0 || length % format.blockAlign != 0)
        return -EINVAL;
    unsigned char* bytes = static_cast<unsigned char*>(calloc(length, 1));
    if (!bytes)
        return -ENOMEM;
    *buffer = new SoundBuffer(*this, bytes, length, format.blockAlign);
    return 0;
}

int openSystemSoundDevice(SoundDevice** device)
{
    AlsaDevice* alsa = nullptr;
    int code = AlsaDevice::open(&alsa);
    if (code == 0) {
        *device = alsa;
        return 0;
    }
    SilentDevice* silent = new SilentDevice();
    silent->openError = code;
    *device = silent;
    return 0;
}

} // namespace Platform
} // namespace Orvex
