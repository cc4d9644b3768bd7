#pragma once
// The sound device orvex play streams to: the system's, or its silent stand-in when there is
// none, which is said in one line.
#include <memory>

#include "platform/sounddevice.h"

namespace OrvexTool {

std::unique_ptr<Orvex::Platform::SoundDevice> openPlayDevice();

} // namespace OrvexTool
