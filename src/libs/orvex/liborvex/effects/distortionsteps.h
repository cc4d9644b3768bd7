#pragma once
// The distortion's processing, written once for the two objects that run it: the chain
// node, with its long feedback delay line, and the voice's saturation stage, whose delay
// never leaves the last sample. A Stage has the distortion's parameters, its filter, its
// clipping state and a delay line of Stage::delayLineLength floats with its two indices.
#include "liborvex/math/floatbits.h"
#include "liborvex/math/lanes.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

namespace DistortionSilence {

// The samples from the start of `input` that are +0, at most `count`.
inline int zeroRun(const float* input, int count)
{
    int k = 0;
    while (k + 4 <= count && silentGroup(input + k))
        k += 4;
    while (k < count && bitsOf(input[k]) == 0)
        k++;
    return k;
}

// How many of the `count` values of a circular line from `start` on are finite before the
// first that is not.
template <int lineLength>
int finiteRun(const float* line, int start, int count)
{
    int k = 0;
    for (int at = start; k < count; k++, at = at + 1 == lineLength ? 0 : at + 1)
        if (!__builtin_isfinite(line[at]))
            break;
    return k;
}

template <int lineLength>
void fillLine(float* line, int start, int count, float value)
{
    const int first = count < lineLength - start ? count : lineLength - start;
    for (int k = 0; k < first; k++)
        line[start + k] = value;
    for (int k = 0; k < count - first; k++)
        line[k] = value;
}

} // namespace DistortionSilence

// The samples of a run of +0 input that a settled distortion turns into `settled` each
// (written into the line, `settledOutput` into output), up to the first whose line value
// is not finite: a value written before the run (the first `distance` reads) or `settled`
// itself, read back `distance` samples after it went in. Returns their number.
template <int lineLength>
int silentRun(float* line, int distance, int readIndex, int writeIndex, const float* input, int count, float settled,
              float settledOutput, float* output)
{
    using namespace DistortionSilence;
    int run = zeroRun(input, count);
    const int earlier = run < distance ? run : distance;
    const int finite = finiteRun<lineLength>(line, readIndex, earlier);
    if (finite < earlier)
        run = finite;
    else if (!__builtin_isfinite(settled))
        run = earlier;
    for (int k = 0; k < run; k++)
        output[k] = settledOutput;
    fillLine<lineLength>(line, writeIndex, run, settled);
    return run;
}

template <typename Stage>
void distortSamples(Stage& stage, int frameCount, const float* input, float* output)
{
    constexpr int lineLength = Stage::delayLineLength;
    float gain = stage.drive * 30.0f + 1.0f;
    gain = gain * gain;
    float k = 1.0f - stage.clipSpeed * 0.1f;
    float thr = stage.threshold;
    float tgt = stage.clipTarget;

    // A delay from the track may lie outside the line; keep the read index inside it. A line
    // of one sample (the voice's) gives that sample back whatever the delay.
    int d = 1;
    if constexpr (lineLength > 1) {
        float delaySamples = stage.delay;
        if (!(delaySamples >= 0.0f))
            delaySamples = 0.0f;
        else if (delaySamples > static_cast<float>(lineLength - 1))
            delaySamples = static_cast<float>(lineLength - 1);
        d = toInt(floorF(delaySamples)) + 1;
    }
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

    // Silence: a chain node often gets blocks of +0. Without feedback a +0 driven by a finite
    // gain stays +0 whatever the line holds (but for a line value that is not finite), and
    // passes a clipper that is not holding. Once the filter's history is what one more such
    // sample leaves it at, every further one gives the same sample, which is written without
    // the filter's chain. The voice's stage, one sample per call, does not look.
    constexpr bool watchesSilence = lineLength > 1 && !plainPaths;
    constexpr int silenceCheckInterval = 16;
    const bool silenceStaysSilent =
        watchesSilence && noFeedback && bitsOf(0.0f * gain) == 0 && !(0.0f > thr) && !(0.0f < -thr);
    // The sample that +0 settles at, when the state is where +0 leaves it.
    auto settledBySilence = [&](float& settled) {
        if (clipping || bitsOf(filter.x1) != 0 || bitsOf(filter.x2) != 0)
            return false;
        auto next = filter;
        const float y = next.processSample(0.0f);
        if (bitsOf(y) != bitsOf(filter.y1) || bitsOf(y) != bitsOf(filter.y2))
            return false;
        settled = (y - 0.0f) * (1.0f - filterMix) + 0.0f;
        return true;
    };

    // The samples from `from` to the first group of four +0 (aligned with `from`), or to the end.
    auto untilSilence = [&](int from) {
        for (int k = from; k + 4 <= frameCount; k += 4)
            if (silentGroup(input + k))
                return k;
        return frameCount;
    };

    int j = 0;
    while (j < frameCount) {
        int end = frameCount;
        if (silenceStaysSilent) {
            end = untilSilence(j);
            float settled;
            if (end == j && settledBySilence(settled)) {
                const int run = silentRun<lineLength>(line, d, readIndex, writeIndex, input + j, frameCount - j,
                                                      settled, settled * outputLevel, output + j);
                j += run;
                readIndex = (readIndex + run) % lineLength;
                writeIndex = (writeIndex + run) % lineLength;
                if (run > 0)
                    continue;
            }
            // Silence that has not settled yet (or a line value that is not finite): the
            // next samples one by one, then a look again.
            if (end == j)
                end = j + silenceCheckInterval < frameCount ? j + silenceCheckInterval : frameCount;
        }
        for (; j < end; j++) {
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
    }
    stage.clipping = clipping;
    stage.heldLevel = heldLevel;
    stage.filter = filter;
    stage.readIndex = readIndex;
    stage.writeIndex = writeIndex;
}

ORVEX_END
