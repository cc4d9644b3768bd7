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

    for (int j = 0; j < frameCount; j++) {
        float x = input[j] * gain + stage.delayLine[readIndex] * stage.feedback * 1.5f;

        if (!stage.clipping) {
            if (x > thr) {
                stage.clipping = true;
                stage.heldLevel = thr;
                x = thr;
            } else if (x < -thr) {
                stage.clipping = true;
                stage.heldLevel = -thr;
                x = -thr;
            }
        } else if (stage.heldLevel > 0.0f) {
            if (x < -thr) {
                stage.heldLevel = -thr;
                x = -thr;
            } else if (x < stage.heldLevel) {
                stage.clipping = false;
            } else {
                stage.heldLevel = (stage.heldLevel - tgt) * k + tgt;
                x = stage.heldLevel;
            }
        } else {
            if (x > thr) {
                stage.heldLevel = thr;
                x = thr;
            } else if (x > stage.heldLevel) {
                stage.clipping = false;
            } else {
                stage.heldLevel = (stage.heldLevel + tgt) * k - tgt;
                x = stage.heldLevel;
            }
        }

        // The filter runs on every sample so its history stays continuous.
        float y = stage.filter.processSample(x);
        x = (y - x) * (1.0f - stage.filterMix) + x;

        stage.delayLine[writeIndex] = x;
        output[j] = x * stage.outputLevel;
        writeIndex = writeIndex + 1 == lineLength ? 0 : writeIndex + 1;
        readIndex = readIndex + 1 == lineLength ? 0 : readIndex + 1;
    }
    stage.readIndex = readIndex;
    stage.writeIndex = writeIndex;
}

ORVEX_END
