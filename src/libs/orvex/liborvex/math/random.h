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
    // Takes `steps` draws at once: k multiplications by 16807 modulo 2^32 are one
    // multiplication by 16807^k modulo 2^32.
    void skip(uint64_t steps)
    {
        uint32_t factor = 1u;
        for (uint32_t power = 16807u; steps != 0; steps >>= 1, power *= power)
            if (steps & 1u)
                factor *= power;
        state = static_cast<int32_t>(static_cast<uint32_t>(state) * factor);
    }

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

// The three sequences by number.
enum SequenceIndex : int { lfoSequence, voiceSequence, noiseSequence, sequenceCount };

inline Random& sequenceOf(EngineSequences& sequences, int index)
{
    return index == lfoSequence ? sequences.lfo : index == voiceSequence ? sequences.voice : sequences.noise;
}

// What one channel takes from its engine's sequences in one call.
struct DrawCounts {
    uint64_t draws[sequenceCount] = {};
    unsigned voiceSerials = 0;

    DrawCounts& operator+=(const DrawCounts& other)
    {
        for (int k = 0; k < sequenceCount; k++)
            draws[k] += other.draws[k];
        voiceSerials += other.voiceSerials;
        return *this;
    }
};

// The sequences as they stand after `counts` more draws.
inline EngineSequences skipped(EngineSequences sequences, const DrawCounts& counts)
{
    for (int k = 0; k < sequenceCount; k++)
        sequenceOf(sequences, k).skip(counts.draws[k]);
    sequences.voiceSerial += counts.voiceSerials;
    return sequences;
}

ORVEX_END
