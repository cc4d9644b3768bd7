#include "platform/sounddevice.h"

#include "platform/windows/directsounddevice.h"

namespace Orvex {
namespace Platform {

int openSystemSoundDevice(SoundDevice** device)
{
    DirectSoundDevice* directSound = nullptr;
    int result = DirectSoundDevice::open(&directSound);
    *device = directSound;
    return result;
}

} // namespace Platform
} // namespace Orvex
