#pragma once
// Four-stage envelope of a voice. Its steps and sustain level are read live from one of the
// patch's envelope parameter sets, so controller changes reach sounding notes.
#include "liborvex/track/patch.h"

ORVEX_BEGIN

class Envelope {
public:
    // parameters: four consecutive floats, attack step, decay step, sustain level, release step.
    explicit Envelope(const float* parameters);

    // One sample step; inline, as the voice runs it for every envelope at every sample.
    void update(bool gate);
    // Start of a legato voice: hold at the given level as if the sustain had been reached.
    void startLegato(float sustainLevel);
    // m updates with the same gate, the level after each into levels.
    void run(bool gate, float* levels, int m);
    // The same for `count` envelopes (at most laneCount), each with its own gate and levels,
    // side by side: one lane for each, doing the operations of update.
    static void runSideBySide(Envelope* const* envelopes, const bool* gates, float* const* levels, int count, int m);

    int stage; // an EnvelopeStage
    bool finished;
    float level;
    const float* attack;
    const float* decay;
    const float* sustain;
    const float* release;
};

inline void Envelope::update(bool gate)
{
    // A gate that goes off only switches the stage; the release starts with the next update.
    if (stage != EnvelopeStage::Release && !gate) {
        stage = EnvelopeStage::Release;
        return;
    }
    switch (stage) {
    case EnvelopeStage::Attack:
        level = level + *attack;
        if (level >= 1.0f) {
            level = 1.0f;
            stage = EnvelopeStage::Decay;
        }
        break;
    case EnvelopeStage::Decay:
        level = level - *decay;
        if (level <= *sustain) {
            level = *sustain;
            stage = EnvelopeStage::Sustain;
        }
        break;
    case EnvelopeStage::Release:
        if (!finished) {
            level = level - *release;
            if (level < 0.0f) {
                level = 0.0f;
                finished = true;
            }
        }
        break;
    default:
        break;
    }
}

ORVEX_END
