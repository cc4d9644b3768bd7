#include "platform/sounddevice.h"

#include "platform/linux/alsadevice.h"
#include "platform/silentdevice.h"

namespace Orvex {
namespace Platform {

// ALSA's default playback device; when it cannot be opened, the silent device instead, with
// openError telling why.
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
