#pragma once
// The distortion's processing, written once for the two objects that run it: the chain
// node, with its long feedback delay line, and the voice's saturation stage, whose delay
// never leaves the last sample. A Stage has the distortion's parameters, its filter, its
// clipping state and a delay line of Stage::delayLineLength floats with its two indices.
#include "liborvex/policy.h"

ORVEX_BEGIN

template <typename Stage>
void distortSamples(Stage& stage, int frameCount, const float* input, float* output)
{
    constexpr int lineLength = Stage::delayLineLength;
    float gain = stage.drive * 30.0f + 1.0f;
    gain = gain * gain;
    float k = 1.0f - stage.clipSpeed * 0.1f;
    float thr = stage.threshold;
    float tgt = stage.clipTarget;

    // A delay from the track may lie outside the line; keep the read index inside it.
    float delaySamples = stage.delay;
    if (!(delaySamples >= 0.0f))
        delaySamples = 0.0f;
    else if (delaySamples > static_cast<float>(lineLength - 1))
        delaySamples = static_cast<float>(lineLength - 1);
    int d = toInt(floorF(delaySamples)) + 1;
    int readIndex = stage.writeIndex - d;
    if (readIndex < 0)
        readIndex += lineLength;
    int writeIndex = stage.writeIndex;
    // Nothing changes the parameters during a call (controllers act between the calls), so
    // they and the state are held in locals: the output's stores cannot touch them.
    const float feedback = stage.feedback;
    const float filterMix = stage.filterMix;
    const float outputLevel = stage.outputLevel;
    float* const line = stage.delayLine;
    bool clipping = stage.clipping;
    float heldLevel = stage.heldLevel;
    auto filter = stage.filter;

    // Without feedback the fed-back term is a zero, which leaves every driven sample but a
    // zero as it is, unless the line holds a value that is not finite (0 x inf is NaN); to a
    // zero it adds its own, whose sign is the line value's sign times the feedback's. Taken
    // from branches on the line value, not computed from it, the term no longer ties each
    // sample to the one the line gave back.
    const bool noFeedback = feedback == 0.0f;
    const bool negativeFeedback = __builtin_signbit(feedback);
    for (int j = 0; j < frameCount; j++) {
        float x = input[j] * gain;
        const float fed = line[readIndex];
        if (!noFeedback || !__builtin_isfinite(fed))
            x = x + fed * feedback * 1.5f;
        else if (x == 0.0f)
            x = x + ((__builtin_signbit(fed) != 0) != negativeFeedback ? -0.0f : 0.0f);

        if (!clipping) {
            if (x > thr) {
                clipping = true;
                heldLevel = thr;
                x = thr;
            } else if (x < -thr) {
                clipping = true;
                heldLevel = -thr;
                x = -thr;
            }
        } else if (heldLevel > 0.0f) {
            if (x < -thr) {
                heldLevel = -thr;
                x = -thr;
            } else if (x < heldLevel) {
                clipping = false;
            } else {
                heldLevel = (heldLevel - tgt) * k + tgt;
                x = heldLevel;
            }
        } else {
            if (x > thr) {
                heldLevel = thr;
                x = thr;
            } else if (x > heldLevel) {
                clipping = false;
            } else {
                heldLevel = (heldLevel + tgt) * k - tgt;
                x = heldLevel;
            }
        }

        // The filter runs on every sample so its history stays continuous.
        float y = filter.processSample(x);
        x = (y - x) * (1.0f - filterMix) + x;

        line[writeIndex] = x;
        output[j] = x * outputLevel;
        writeIndex = writeIndex + 1 == lineLength ? 0 : writeIndex + 1;
        readIndex = readIndex + 1 == lineLength ? 0 : readIndex + 1;
    }
    stage.clipping = clipping;
    stage.heldLevel = heldLevel;
    stage.filter = filter;
    stage.readIndex = readIndex;
    stage.writeIndex = writeIndex;
}

ORVEX_END
