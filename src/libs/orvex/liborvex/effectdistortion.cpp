/*
 * Overdrives the input, clips it to a held level that drifts toward a target, filters it and feeds
 * it back through a delay line. process hands the input node's block to distort, which carries
 * clip state, filter history and line position into the next call, so blocks must run in order.
 */
#include "liborvex/effectdistortion.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

EffectDistortion::EffectDistortion()
    : EffectBase(nodeDistortion, 1), drive(0), clipSpeed(0), threshold(0.8f), clipTarget(0.3f), delay(0),
      outputLevel(0.8f), feedback(0), filterMix(0), filter(), clipping(false), heldLevel(0), delayLine{}, readIndex(0),
      writeIndex(0)
{
    filter.cutoff = 0.5f;
    filter.resonance = 1.0f;
    filter.updateCoefficients();
}

void EffectDistortion::process(int frameCount) { distort(frameCount, inputs[0]->output.data(), output.data()); }

void EffectDistortion::registerParameters(ParameterDestination* table)
{
    registerControllers(table, *this, description);
}

namespace {

// The lowpass is stable while its cutoff angle lies below a quarter turn and its damping
// term stays positive.
const NodeField distortionFields[] = {
    {"drive", offsetof(EffectDistortion, drive)},
    {"clipSpeed", offsetof(EffectDistortion, clipSpeed)},
    {"clipTarget", offsetof(EffectDistortion, clipTarget)},
    {"threshold", offsetof(EffectDistortion, threshold)},
    {"outputLevel", offsetof(EffectDistortion, outputLevel)},
    {"feedback", offsetof(EffectDistortion, feedback)},
    {"delay", offsetof(EffectDistortion, delay)},
    {"filterMix", offsetof(EffectDistortion, filterMix)},
    {"filterCutoff", offsetof(EffectDistortion, filter.cutoff), 0.0f, 1.0f},
    {"filterResonance", offsetof(EffectDistortion, filter.resonance), 0.0f},
};

// The controllers are the first eight fields, in record order.
const NodeController distortionControllers[] = {
    {0, 0, 1, 0}, {1, 0, 1, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {4, 0, 1, 0}, {5, 0, 1, 0}, {6, 0, 22050, 0}, {7, 0, 1, 0},
};

} // namespace

const NodeDescription EffectDistortion::description =
    describeEffect<EffectDistortion>(nodeDistortion, distortionFields, distortionControllers, [](EffectBase& node) {
        static_cast<EffectDistortion&>(node).filter.updateCoefficients();
    });

void EffectDistortion::distort(int frameCount, const float* input, float* output)
{
    float gain = drive * 30.0f + 1.0f;
    // Squaring gives drive a steep curve: 0 leaves the gain at 1, 0.5 gives 256 and 1 gives 961.
    gain = gain * gain;
    float k = 1.0f - clipSpeed * 0.1f;
    float thr = threshold;
    float tgt = clipTarget;

    // A delay from the track may lie outside the line; keep the read index inside it.
    float delaySamples = delay;
    // Written as a negation so that a NaN delay also becomes 0.
    if (!(delaySamples >= 0.0f))
        delaySamples = 0.0f;
    else if (delaySamples > longestDelay)
        delaySamples = longestDelay;
    // The extra 1 makes delay 0 read the previous sample, since the cell at writeIndex is filled
    // only after the read.
    int d = toInt(floorF(delaySamples)) + 1;
    readIndex = writeIndex - d;
    if (readIndex < 0)
        readIndex += delayLineLength;

    for (int j = 0; j < frameCount; j++) {
        float x = input[j] * gain + delayLine[readIndex] * feedback * 1.5f;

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
            // A swing past the opposite threshold changes the held side without leaving the
            // clipping state.
            if (x < -thr) {
                heldLevel = -thr;
                x = -thr;
            } else if (x < heldLevel) {
                clipping = false;
            } else {
                // The held level closes in on the target by a factor k per sample: with threshold
                // 0.8, target 0.3 and clipSpeed 1, k is 0.9 and 0.8 becomes 0.75. At clipSpeed 0
                // it stays put.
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
        // filterMix works in reverse: 0 gives the filtered signal alone, 1 the unfiltered one.
        x = (y - x) * (1.0f - filterMix) + x;

        // Stored before outputLevel is applied, so the output volume does not alter the feedback.
        delayLine[writeIndex] = x;
        output[j] = x * outputLevel;
        writeIndex = (writeIndex + 1) % delayLineLength;
        readIndex = (readIndex + 1) % delayLineLength;
    }
}

ORVEX_END
