#pragma once
// What the two variant sources share, each under its own variant: internal linkage gives
// each source its own copy of these helpers.
#include <cstddef>
#include <cstdint>

#include "liborvex/policy.h"
#include "liborvex/random.h"
#include "liborvex/voice.h"

namespace {

// The engine's process-wide state as at the start of a run: the random sequences at their
// first values and the voice serials from 0. Built before the engine, so an engine made
// after another one (the tool checks a track with one engine and renders with another)
// sounds as the first engine of a program would.
struct RunStart {
    RunStart()
    {
        Orvex::resetRandomSequences();
        Orvex::voiceSerialCounter = 0;
    }
};

// The output conversion of the programs: clamp to [-1, 1], multiply by 32767 in single
// precision, then the variant's float-to-integer rule (truncation in the player variant,
// nearest-even in the mini variant).
void convertToS16(const float* in, int16_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        float x = in[i];
        if (x < -1.0f)
            x = -1.0f;
        else if (x > 1.0f)
            x = 1.0f;
        out[i] = static_cast<int16_t>(Orvex::toInt(x * 32767.0f));
    }
}

} // namespace
