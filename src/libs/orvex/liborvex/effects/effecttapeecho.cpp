#include "liborvex/effects/effecttapeecho.h"

#include "liborvex/math/floatbits.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

// Head distances are fractions of this many samples: 0..1 spans the whole tape.
constexpr double headDistanceScale = 440999.0;

// The read head's wrap subtracts (or adds) the tape length one rounded float step at a time.
// Up to 2^30 (about 1.07e9) the loops run as written: at most 2,435 steps. Farther out the
// same steps are taken a binade at a time (farReadPosition), to the same float. From 2^43
// on a step no longer moves the float (the tape length is below half its spacing), so the
// loop never ends; such a head, and one that is not finite, goes back to cell 0.
constexpr float literalWrapLimit = 1073741824.0f;   // 2^30
constexpr float endlessWrapLimit = 8796093022208.0f; // 2^43

// The delay time as used wherever it places a head: 0..1, NaN as 0.
static float clampedDelayTime(float delayTime)
{
    if (delayTime > 1.0f)
        return 1.0f;
    if (delayTime >= 0.0f)
        return delayTime;
    return 0.0f;
}

// Read-head steps of one lap at a delay time: the whole number of its distance, plus one, in
// double and without the int range, so that a stored time far beyond 1 (the last applied
// one, which prepare takes unclamped) gives its own ratio. The one is exact up to 2^53 (a
// time of about 2e10); above, the double cannot hold it, and the ratio, rounded to float,
// can differ from the exact quotient's only where the two fall on either side of a float
// rounding boundary.
static double headSteps(float delayTime)
{
    return toWhole(static_cast<double>(delayTime) * headDistanceScale) + 1.0;
}

EffectTapeEcho::EffectTapeEcho()
    : EffectBase(nodeTapeEcho, 1), feedback(0), delayTime(0.01f), flutterDepth(0), flutterRate(0.1f),
      dryAmount(0.2f), filter(), tape{}, speeds(0), tapeLength(tapeCellCount), readPosition(0), writePosition(0),
      flutterPhase(0), appliedDelayTime(0)
{
    filter.cutoff = 1.0f;
    filter.resonance = 1.0f;
    prepare();
}

void EffectTapeEcho::prepare()
{
    writePosition = toInt(static_cast<double>(clampedDelayTime(delayTime)) * headDistanceScale);
    speeds.moveWriteHead(writePosition);
    appliedDelayTime = delayTime;
    filter.updateCoefficients();
}

// Multiplies the step of every cell between the heads by old / new lap length, so the
// material in flight stretches or shrinks to the new distance.
void EffectTapeEcho::retime(float newDelayTime)
{
    float ratio = static_cast<float>(headSteps(appliedDelayTime) / headSteps(newDelayTime));
    // The read head lies in [0, tapeLength); a rounding conversion can land on tapeLength.
    speeds.retime(toInt(readPosition) % tapeLength, ratio);
}

// The magnitude m (2^30 <= m < 2^43) after the rounded float steps m - length of the wrap
// loops, taken down to below 2^30. Within a binade of spacing u, while m - length stays in
// it, each step takes off the same length rounded to a multiple of u (never a tie: from
// 2^30 on u is at least 128, and 441000 / u, 55125 / 2^k with k of 4 or more, is never a
// whole number and a half), so a run of k steps is one subtraction of k times that; the
// step that leaves the binade is taken as the float subtraction itself.
static float farReadPosition(float magnitude, int length)
{
    // The whole part of a positive double below 2^63, by the processor's conversion: the
    // miniplayer links no floor.
    auto whole = [](double x) { return static_cast<double>(static_cast<long long>(x)); };
    const double step = length;
    double m = magnitude;
    while (m >= literalWrapLimit) {
        int exponent = static_cast<int>((bitsOf(static_cast<float>(m)) >> 23) & 0xff) - 127;
        double binadeStart = doubleOf(static_cast<uint64_t>(exponent + 1023) << 52);
        double spacing = doubleOf(static_cast<uint64_t>(exponent - 23 + 1023) << 52);
        double rounded = whole(step / spacing + 0.5) * spacing;
        if (m - step >= binadeStart) {
            double run = whole((m - step - binadeStart) / rounded) + 1;
            m -= run * rounded;
        }
        m = static_cast<float>(m - step);
    }
    return static_cast<float>(m);
}

// The read position after the wrap loops: while it is below 0 the tape length is added,
// while it is not below the length it is subtracted, each step rounded to float.
static float wrappedReadPosition(float position, int length)
{
    if (!(fabsf(position) < endlessWrapLimit))
        return 0;
    if (fabsf(position) >= literalWrapLimit) {
        // Adding to a negative float rounds as subtracting from its magnitude does.
        float magnitude = farReadPosition(fabsf(position), length);
        position = position < 0 ? -magnitude : magnitude;
    }
    while (position < 0)
        position += length;
    while (position >= length)
        position -= length;
    return position;
}

void EffectTapeEcho::process(int frameCount)
{
    // The delay time is read every sample, but nothing changes it during a call
    // (controllers act between the calls): only the first sample can find it changed.
    float t = clampedDelayTime(delayTime);
    if (frameCount > 0 && t != appliedDelayTime) {
        retime(t);
        appliedDelayTime = t;
    }
    if (speeds.allFresh()) {
        echoSamples<true>(frameCount);
        speeds.recordFresh(frameCount);
    } else {
        echoSamples<false>(frameCount);
    }
}

// FreshTape: every cell carries +0 (no re-timing in flight), so the played speed offset,
// +0 x g + +0 x f with f in [0, 1) and g in (0, 1], is +0 at every sample, and recording
// keeps every cell at +0: the caller moves the spans on once for the whole call.
template <bool FreshTape>
void EffectTapeEcho::echoSamples(int frameCount)
{
    const float* in = inputs[0]->output.data();
    float* out = output.data();
    float dry = dryAmount;
    float wet = 1.0f - dry;

    // Parameters and state in locals for the call: nothing changes them while the node
    // processes, and the output block's stores cannot touch them.
    const float rate = flutterRate;
    const float depth = flutterDepth;
    const float echoFeedback = feedback;
    const int length = tapeLength;
    float phase = flutterPhase;
    float read = readPosition;
    int write = writePosition;
    ResonantLowpass colour = filter;

    for (int j = 0; j < frameCount; j++) {
        // A sawtooth phase through (1 - |p|) p: a parabolic sine with peak 0.25.
        phase += rate;
        if (phase > 1.0f)
            phase -= 2.0f;
        float wobble = (1.0f - fabsf(phase)) * phase * depth;

        // The read head lies in [0, tapeLength), where the floor of both variants is the
        // truncation, and n is a cell already: no division needed.
        int n = static_cast<int>(read);
        int i0 = n < length ? n : n % length;
        int i1 = i0 + 1 == length ? 0 : i0 + 1;
        float f = read - n;
        float g = 1.0f - f;
        float playedValue = tape[i0] * g + tape[i1] * f;
        float playedSpeedOffset = FreshTape ? 0.0f : speeds.at(i0) * g + speeds.at(i1) * f;

        read = static_cast<float>((static_cast<double>(playedSpeedOffset) + 1.0) + wobble + read);
        read = wrappedReadPosition(read, length);

        float echo = colour.processSample(playedValue) * 0.2f + playedValue * 0.8f;

        float x = in[j];
        float recorded = x + echo * echoFeedback * 1.5f;
        if (recorded < -1.0f)
            recorded = -1.0f;
        if (recorded > 1.0f)
            recorded = 1.0f;
        tape[write] = recorded;
        if (!FreshTape)
            speeds.record();
        write = write + 1 == length ? 0 : write + 1;

        out[j] = echo * wet + x * dry;
    }
    flutterPhase = phase;
    readPosition = read;
    writePosition = write;
    filter = colour;
}

void EffectTapeEcho::registerParameters(ParameterDestination* table)
{
    registerControllers(table, *this, description);
}

namespace {

// The lowpass is stable while its cutoff angle lies below a quarter turn and its damping
// term stays positive.
const NodeField tapeEchoFields[] = {
    {"feedback", offsetof(EffectTapeEcho, feedback)},
    {"dryAmount", offsetof(EffectTapeEcho, dryAmount)},
    {"delayTime", offsetof(EffectTapeEcho, delayTime)},
    {"flutterDepth", offsetof(EffectTapeEcho, flutterDepth)},
    {"flutterRate", offsetof(EffectTapeEcho, flutterRate)},
    {"filterCutoff", offsetof(EffectTapeEcho, filter.cutoff), 0.0f, 1.0f},
    {"filterResonance", offsetof(EffectTapeEcho, filter.resonance), 0.0f},
};

const NodeController tapeEchoControllers[] = {
    {2, 0, 1, 3}, // delayTime, cubic: controller values map to 0.001..0.2
    {0, 0, 1, 0}, // feedback
    {1, 0, 1, 0}, // dryAmount
    {3, 0, 10, 0}, // flutterDepth
    {4, 0, 1, 0}, // flutterRate
};

} // namespace

const NodeDescription EffectTapeEcho::description =
    describeEffect<EffectTapeEcho>(nodeTapeEcho, "tapeecho", "echo", tapeEchoFields, tapeEchoControllers,
                                   [](EffectBase& node) { static_cast<EffectTapeEcho&>(node).prepare(); });

ORVEX_END
