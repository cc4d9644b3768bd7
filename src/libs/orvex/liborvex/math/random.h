#pragma once
// The engine's pseudo-random generator and its three sequences. Every sequence starts at
// state 1 on every run, so a track always sounds the same; each is advanced only by its own
// users, in the order in which they run.
#include "liborvex/variant.h"

#include <stdint.h>

ORVEX_BEGIN

class Random {
public:
    constexpr Random() : state(1) {}

    // Multiplies the state by 16807, wrapping in 32 bits, and returns state / 2^31 in [-1, 1).
    float next()
    {
        state = static_cast<int32_t>(static_cast<uint32_t>(state) * 16807u);
        return static_cast<float>(static_cast<double>(state) / 2147483648.0);
    }
    // The next value mapped onto [0, 1).
    float nextUnipolar() { return next() * 0.5f + 0.5f; }

    int32_t state;
};

extern Random lfoRandom;   // first values of LFOs
extern Random voiceRandom; // initial oscillator phases of a voice
extern Random noiseRandom; // the noise waveform

// Puts all three sequences back to their start, as at the beginning of a run.
void resetRandomSequences();

ORVEX_END
