#include "liborvex/effects/effecttapeecho.h"

#include "liborvex/math/floatbits.h"
#include "liborvex/policy.h"

#include <emmintrin.h>
#include <stdint.h>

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
      flutterPhase(0), appliedDelayTime(0), echoedAhead{}, framesAhead(0)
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

// The call's first sample finds a changed delay time, if any: the delay time is read every
// sample, but nothing changes it during a call (controllers act between the calls). Returns
// whether every cell carries +0 for the call.
bool EffectTapeEcho::beginCall(int frameCount)
{
    float t = clampedDelayTime(delayTime);
    if (frameCount > 0 && t != appliedDelayTime) {
        retime(t);
        appliedDelayTime = t;
    }
    return speeds.allFresh();
}

namespace {

// The colouring lowpass of one call, its coefficients and history held as doubles: each is
// a float widened exactly, so every sample computes the double sum of the float filter's
// step, while only the input and the rounded output are converted.
struct EchoColour {
    explicit EchoColour(const ResonantLowpass& filter)
        : a0(filter.a0), a1(filter.a1), b1(filter.b1), b2(filter.b2), x1(filter.x1), x2(filter.x2),
          y1(filter.y1), y2(filter.y2)
    {
    }
    float processSample(float x)
    {
        const double in = x;
        const float y = static_cast<float>(a0 * in + a1 * x1 + a0 * x2 - b1 * y1 - b2 * y2);
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = in;
        return y;
    }
    void save(ResonantLowpass& filter) const
    {
        filter.x1 = static_cast<float>(x1);
        filter.x2 = static_cast<float>(x2);
        filter.y1 = static_cast<float>(y1);
        filter.y2 = static_cast<float>(y2);
    }

    const double a0, a1, b1, b2;
    double x1, x2, y1, y2;
};

// One call of a tape echo, sample by sample, with its parameters and state in locals:
// nothing changes them while the node processes, and the output block's stores cannot touch
// them.
// FreshTape: every cell carries +0 (no re-timing in flight), so the played speed offset,
// +0 x g + +0 x f with f in [0, 1) and g in (0, 1], is +0 at every sample, and recording
// keeps every cell at +0: the caller moves the spans on once for the whole call.
// Steady: no flutter depth, and a phase that stays far from overflow, so the wobble
// (1 - |p|) p x 0 is a zero at every sample and adds nothing to the read head's step. On a
// fresh tape the step is then (1.0 + read) in double, an exact sum for a float read below
// 2^19 (or a sum that rounds to 1.0f either way for a tiny one), rounded once to float: the
// float sum read + 1.0f.
template <bool FreshTape, bool Steady>
class EchoRun {
public:
    explicit EchoRun(EffectTapeEcho& echo)
        : echo(echo), in(echo.inputs[0]->output.data()), out(echo.output.data()), dry(echo.dryAmount),
          wet(1.0f - dry), rate(echo.flutterRate), depth(echo.flutterDepth), echoFeedback(echo.feedback),
          length(echo.tapeLength), lengthFloat(static_cast<float>(length)), phase(echo.flutterPhase),
          read(echo.readPosition), write(echo.writePosition), colour(echo.filter)
    {
    }

    // The samples of a steady call on a fresh tape that cannot take the read head off the
    // tape: each step adds 1 and rounds by at most 2^-6 (half the spacing below 2^19).
    int samplesOnTape() const
    {
        if (!(read >= 0.0f && read < lengthFloat))
            return 0;
        return static_cast<int>((lengthFloat - read) * 0.98f) - 1;
    }

    // MayWrap false: the read head stays on the tape (samplesOnTape), and the loop holds no
    // call (around which every register would have to be saved).
    template <bool MayWrap = true>
    __attribute__((always_inline)) void step(int j)
    {
        // A sawtooth phase through (1 - |p|) p: a parabolic sine with peak 0.25.
        phase += rate;
        if (phase > 1.0f)
            phase -= 2.0f;

        // The read head lies in [0, tapeLength), where the floor of both variants is the
        // truncation, and n is a cell already: no division needed.
        int n = static_cast<int>(read);
        int i0 = n < length ? n : n % length;
        int i1 = i0 + 1 == length ? 0 : i0 + 1;
        float f = read - n;
        float g = 1.0f - f;
        const float* tape = echo.tape;
        float playedValue = tape[i0] * g + tape[i1] * f;
        float playedSpeedOffset = FreshTape ? 0.0f : echo.speeds.at(i0) * g + echo.speeds.at(i1) * f;

        if (Steady && FreshTape) {
            read = read + 1.0f;
        } else if (Steady) {
            read = static_cast<float>((static_cast<double>(playedSpeedOffset) + 1.0) + read);
        } else {
            float wobble = (1.0f - fabsf(phase)) * phase * depth;
            read = static_cast<float>((static_cast<double>(playedSpeedOffset) + 1.0) + wobble + read);
        }
        // A head still on the tape needs no wrap, and the wrap would leave it as it is.
        if (MayWrap && !(read >= 0.0f && read < lengthFloat))
            read = wrappedReadPosition(read, length);

        float echoed = colour.processSample(playedValue) * 0.2f + playedValue * 0.8f;

        float x = in[j];
        float recorded = x + echoed * echoFeedback * 1.5f;
        if (recorded < -1.0f)
            recorded = -1.0f;
        if (recorded > 1.0f)
            recorded = 1.0f;
        echo.tape[write] = recorded;
        if (!FreshTape)
            echo.speeds.record();
        write = write + 1 == length ? 0 : write + 1;

        out[j] = echoed * wet + x * dry;
    }

    void save(int frameCount)
    {
        echo.flutterPhase = phase;
        echo.readPosition = read;
        echo.writePosition = write;
        colour.save(echo.filter);
        if (FreshTape)
            echo.speeds.recordFresh(frameCount);
    }

private:
    EffectTapeEcho& echo;
    const float* const in;
    float* const out;
    const float dry;
    const float wet;
    const float rate;
    const float depth;
    const float echoFeedback;
    const int length;
    const float lengthFloat;
    float phase;
    float read;
    int write;
    EchoColour colour;
};

template <bool FreshTape, bool Steady>
void echoSamples(EffectTapeEcho& echo, int frameCount)
{
    EchoRun<FreshTape, Steady> run(echo);
    int j = 0;
    if (FreshTape && Steady) {
        const int onTape = run.samplesOnTape();
        for (const int end = onTape < frameCount ? onTape : frameCount; j < end; j++)
            run.template step<false>(j);
    }
    for (; j < frameCount; j++)
        run.step(j);
    run.save(frameCount);
}

// Whether a call's wobble is a zero at every sample: no depth, and a phase that cannot
// leave +-1e10 in a call (8820 steps of at most 1e6 + 2 from at most 1e6), where
// (1 - |p|) p stays finite.
bool steadyCall(const EffectTapeEcho& echo)
{
    return !plainPaths && echo.flutterDepth == 0.0f && fabsf(echo.flutterPhase) <= 1e6f &&
           fabsf(echo.flutterRate) <= 1e6f;
}

void echoCall(EffectTapeEcho& echo, bool fresh, int frameCount)
{
    const bool steady = steadyCall(echo);
    if (fresh && steady)
        echoSamples<true, true>(echo, frameCount);
    else if (fresh)
        echoSamples<true, false>(echo, frameCount);
    else if (steady)
        echoSamples<false, true>(echo, frameCount);
    else
        echoSamples<false, false>(echo, frameCount);
}

} // namespace

void EffectTapeEcho::process(int frameCount)
{
    if (frameCount > 0 && framesAhead == frameCount)
        recordAhead(frameCount);
    else
        echoCall(*this, beginCall(frameCount), frameCount);
}

// The cells a call reads lie within this many of the read head's cell plus the call's
// length: the head moves on by one cell a sample, off by less than a cell over a call (a step
// rounds only where the head enters a higher binade, by at most half that binade's spacing,
// below 2^-5 in all), and each sample also reads the cell after the head's.
constexpr int aheadMargin = 4;

bool EffectTapeEcho::readsAheadOver(int frameCount) const
{
    if (plainPaths || frameCount <= 0 || clampedDelayTime(delayTime) != appliedDelayTime || !speeds.allFresh() ||
        !steadyCall(*this) || !(readPosition >= 0.0f && readPosition < static_cast<float>(tapeLength)))
        return false;
    // The call records frameCount cells from the write head on: none of them may be read in
    // the call, ahead of the read head or, after a step back, just behind it.
    int distance = writePosition - static_cast<int>(readPosition);
    if (distance < 0)
        distance += tapeLength;
    return distance >= frameCount + aheadMargin && distance <= tapeLength - frameCount - aheadMargin;
}

bool EffectTapeEcho::readsTarget(const void* target) const
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(target);
    const uintptr_t start = reinterpret_cast<uintptr_t>(this);
    return at >= start && at < start + sizeof(*this) && target != &feedback && target != &dryAmount;
}

// Recording and output of a steady call on a fresh tape, from the echoed values: the same
// float steps as the sample-by-sample run, four samples at a time between the tape's ends.
void EffectTapeEcho::recordAhead(int frameCount)
{
    const float* in = inputs[0]->output.data();
    float* out = output.data();
    const float dry = dryAmount;
    const float wet = 1.0f - dry;
    const float echoFeedback = feedback;
    const __m128 dryLanes = _mm_set1_ps(dry);
    const __m128 wetLanes = _mm_set1_ps(wet);
    const __m128 feedbackLanes = _mm_set1_ps(echoFeedback);
    const __m128 oneAndAHalf = _mm_set1_ps(1.5f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    int write = writePosition;
    int j = 0;
    while (j < frameCount) {
        const int room = tapeLength - write;
        const int end = j + (frameCount - j < room ? frameCount - j : room);
        // Each sample's input is read before its output is written, as one step at a time
        // does: the input may be this node's own block.
        for (; j + 4 <= end; j += 4, write += 4) {
            const __m128 x = _mm_loadu_ps(in + j);
            const __m128 echoed = _mm_loadu_ps(echoedAhead + j);
            __m128 recorded = _mm_add_ps(x, _mm_mul_ps(_mm_mul_ps(echoed, feedbackLanes), oneAndAHalf));
            // max(-1, r) and min(1, r) keep a NaN, as the two tests below do.
            recorded = _mm_min_ps(one, _mm_max_ps(minusOne, recorded));
            _mm_storeu_ps(tape + write, recorded);
            _mm_storeu_ps(out + j, _mm_add_ps(_mm_mul_ps(echoed, wetLanes), _mm_mul_ps(x, dryLanes)));
        }
        for (; j < end; j++, write++) {
            const float x = in[j];
            const float echoed = echoedAhead[j];
            float recorded = x + echoed * echoFeedback * 1.5f;
            if (recorded < -1.0f)
                recorded = -1.0f;
            if (recorded > 1.0f)
                recorded = 1.0f;
            tape[write] = recorded;
            out[j] = echoed * wet + x * dry;
        }
        if (write == tapeLength)
            write = 0;
    }
    writePosition = write;
    speeds.recordFresh(frameCount);
    framesAhead = 0;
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
