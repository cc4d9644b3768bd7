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

// One engine's sequences: the three random ones, each advanced only by its own users, and
// the creation number of its next voice (shared by all its channels; the lowest serial is
// the oldest voice). Every engine starts with its own at their start, so engines in one
// process never draw from each other.
struct EngineSequences {
    Random lfo;   // first values of LFOs, and the random waveforms' targets
    Random voice; // initial oscillator phases of a voice
    Random noise; // the noise waveform
    unsigned voiceSerial = 0;
};

ORVEX_END
