#pragma once
// Four-stage envelope of a voice. Its steps and sustain level are read live from one of the
// patch's envelope parameter sets, so controller changes reach sounding notes.
#include "liborvex/patch.h"

ORVEX_BEGIN

class Envelope {
public:
    // parameters: four consecutive floats, attack step, decay step, sustain level, release step.
    explicit Envelope(const float* parameters);

    // One sample step.
    void update(bool gate);
    // Start of a legato voice: hold at the given level as if the sustain had been reached.
    void startLegato(float sustainLevel);

    int stage; // an EnvelopeStage
    bool finished;
    float level;
    const float* attack;
    const float* decay;
    const float* sustain;
    const float* release;
};

ORVEX_END
