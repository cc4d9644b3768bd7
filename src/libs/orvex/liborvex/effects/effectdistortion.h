#pragma once
// A clipping distortion with memory. The amplified input, plus a delayed copy of the node's
// own output, goes through a clipper whose level is held once it starts clipping and then
// drifts toward clipTarget while the signal stays beyond it; a lowpass, a feedback delay
// line and the output gain follow. Serves as a chain node and, one sample per call, as the
// saturation stage inside every voice.
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/nodedescription.h"
#include "liborvex/effects/resonantlowpass.h"

ORVEX_BEGIN

class EffectDistortion : public EffectBase {
public:
    static constexpr int delayLineLength = 22100; // the delay is clamped to 0..22099 to stay inside it

    EffectDistortion();
    void process(int frameCount) override;
    void registerParameters(ParameterDestination* table) override;
    // Reads frameCount samples from input and writes as many to output (which may be the
    // same buffer); uses only this object's own state, never inputs or the output block.
    void distort(int frameCount, const float* input, float* output);

    // The track record: drive, clipSpeed, clipTarget, threshold, outputLevel, feedback,
    // delay, filterMix, the filter's cutoff and resonance; the first eight are controllers.
    static const NodeDescription description;

    // Read once per distort call (for the voice's stage, once per sample), so a controller
    // change lands at the next call.
    float drive;       // input gain (drive * 30 + 1)^2
    float clipSpeed;   // 0..1: the held level moves 0.1 * clipSpeed of the way to clipTarget per sample
    float threshold;   // clipping starts beyond +-threshold
    float clipTarget;  // where the held level drifts while clipping
    float delay;       // the delayed sample is the one written floor(delay) + 1 samples earlier
    // Read every sample.
    float outputLevel;
    float feedback;    // share of the delayed signal, scaled by 1.5
    float filterMix;   // weight of the unfiltered signal after the lowpass
    // Set from the track when the node is loaded; no controller reaches it.
    ResonantLowpass filter;

    // State.
    bool clipping;
    float heldLevel;
    float delayLine[delayLineLength];
    int readIndex;
    int writeIndex;
};

ORVEX_END
