#include "liborvex/effects/effecttapeecho.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

// Head distances are fractions of this many samples: 0..1 spans the whole tape.
constexpr double headDistanceScale = 440999.0;

// Below 2^27 a float moves by exactly one tape length per step of the wrap loops, so they end
// within a few hundred steps. A head that is not finite or lies farther out cannot be wrapped
// by whole tape lengths and goes back to cell 0.
constexpr float wrappableReadPosition = 134217728.0f;

// The delay time as used wherever it places a head: 0..1, NaN as 0.
static float clampedDelayTime(float delayTime)
{
    if (delayTime > 1.0f)
        return 1.0f;
    if (delayTime >= 0.0f)
        return delayTime;
    return 0.0f;
}

// Read-head steps of one lap at a delay time. Kept in double so that a saturated distance
// (from an unclamped time) cannot overflow when the one is added.
static double headSteps(float delayTime)
{
    return toInt(static_cast<double>(delayTime) * headDistanceScale) + 1.0;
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

// A read position moved back inside [0, length) by whole tape lengths.
static float wrappedReadPosition(float position, int length)
{
    if (!(fabsf(position) < wrappableReadPosition))
        return 0;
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
