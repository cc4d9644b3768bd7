#pragma once
// The sound device orvex play streams to: the system's, or its silent stand-in when there is
// none, which is said in one line; and the format it is given, 16-bit stereo at 44,100 Hz.
#include <memory>

#include "platform/sounddevice.h"

namespace OrvexTool {

std::unique_ptr<Orvex::Platform::SoundDevice> openPlayDevice();

constexpr unsigned playFrameBytes = 4; // 16-bit stereo
Orvex::Platform::WaveFormat playFormat();

} // namespace OrvexTool
