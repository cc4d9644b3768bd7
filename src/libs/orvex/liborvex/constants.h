#pragma once
// The engine's fixed numbers.
#include "liborvex/variant.h"

ORVEX_BEGIN

constexpr int sampleRate = 44100;
constexpr int maxBlockFrames = 8820;      // one render call: 0.2 s
constexpr int channelCount = 22;          // 16 instrument channels, then 6 buses
constexpr int instrumentChannelCount = 16;
constexpr int busCount = 6;
constexpr int firstBusChannel = 16;
constexpr int chainCapacity = 64;

ORVEX_END
