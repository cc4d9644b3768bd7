#pragma once
// The saturation stage of a voice: the distortion's clipper and lowpass, run one sample per
// call by the filter section. The voice never gives it a feedback or a delay (only drive
// and clipSpeed follow the patch), so its delay line is the one last sample the
// distortion's processing reads back; the rest of the chain node (its output block, its
// long line) a voice does not carry.
#include "liborvex/effects/resonantlowpass.h"

ORVEX_BEGIN

class VoiceDistortion {
public:
    static constexpr int delayLineLength = 1;

    // The distortion node's defaults.
    VoiceDistortion();
    // Reads frameCount samples from input and writes as many to output.
    void distort(int frameCount, const float* input, float* output);

    // Set from the patch by the filter section before every sample.
    float drive;
    float clipSpeed;
    // The distortion node's construction values, which a voice never changes.
    float threshold;
    float clipTarget;
    float outputLevel;
    float feedback;
    float delay;
    float filterMix;
    ResonantLowpass filter; // cutoff and resonance 1, set when the voice is built

    // State.
    bool clipping;
    float heldLevel;
    float delayLine[delayLineLength];
    int readIndex;
    int writeIndex;
};

ORVEX_END
