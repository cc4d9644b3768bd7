/*
 * Opens the device that playback streams to and describes its one format. A device whose opening
 * failed is still returned, after a line on stderr.
 */
#include "commands/playdevice.h"

#include <cstdio>

#include "platform/sounderror.h"

namespace OrvexTool {

std::unique_ptr<Orvex::Platform::SoundDevice> openPlayDevice()
{
    Orvex::Platform::SoundDevice* opened = nullptr;
    Orvex::Platform::openSystemSoundDevice(&opened);
    std::unique_ptr<Orvex::Platform::SoundDevice> device(opened);
    if (int reason = device->openError)
        std::fprintf(stderr, "orvex: no sound device (%s): playing silently\n",
                     Orvex::Platform::soundErrorDescription(reason));
    return device;
}

Orvex::Platform::WaveFormat playFormat()
{
    // 44,100 frames of 4 bytes make 176,400 bytes a second.
    return {Orvex::Platform::pcmFormatTag, 2, 44100, 44100 * playFrameBytes, playFrameBytes, 16};
}

} // namespace OrvexTool
