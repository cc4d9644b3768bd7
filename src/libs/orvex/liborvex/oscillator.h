#pragma once
// The oscillator waveforms: one stateless function from a phase in cycles, a waveform code
// and a shape to one sample. No tables, no band-limiting: every sample comes straight from
// the phase.
#include "liborvex/variant.h"

ORVEX_BEGIN

enum WaveformCode {
    waveSilence = 0,
    waveSine = 1,
    waveSquare = 2,
    waveSaw = 3,
    waveTriangle = 4,
    waveNoise = 5,
    wavePulse = 6,
};

// One sample of waveform `code` at phase p (0 <= p < 1) with shape -1..1. Code 5 draws the
// next value of the noise sequence; unknown codes give silence.
float waveform(double p, int code, float shape);

ORVEX_END
