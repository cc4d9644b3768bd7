#pragma once
// The oscillator waveforms: one stateless function from a phase in cycles, a waveform code
// and a shape to one sample. No tables, no band-limiting: every sample comes straight from
// the phase. Inline, so the voice's loop carries no call per oscillator.
#include "liborvex/math/cyclesine.h"
#include "liborvex/math/lanes.h"
#include "liborvex/policy.h"
#include "liborvex/math/random.h"

ORVEX_BEGIN

enum WaveformCode {
    waveSilence = 0,
    waveSine = 1,
    waveSquare = 2,
    waveSaw = 3,
    waveTriangle = 4,
    waveNoise = 5,
    waveThreeLevel = 6,
};
constexpr int waveformCodeCount = 7;
// The waveforms as track sources name them, by code.
inline constexpr const char* waveformNames[waveformCodeCount] = {
    "silent", "sine", "square", "saw", "triangle", "noise", "threelevel",
};

// Whether a waveform's samples depend on more than their phase and shape: noise draws the
// next value of the engine's noise sequence. The voice's faster render paths take such an
// oscillator's samples out of the per-sample order only where that cannot change them (see
// Voice::RenderPath), so a waveform that draws random values or keeps state from one sample to
// the next must answer true here.
constexpr bool drawsOrKeepsState(int code) { return code == waveNoise; }

// The shape moves a split point s through the cycle: [0, s) is stretched onto the first half
// of the warped cycle and [s, 1) onto the second, so shape 0 leaves the phase as it is and
// the square's high part lasts the fraction s of the cycle. At s = 0.5 both formulas give p
// itself for every phase in [0, 1) (halving and doubling are exact, p - 0.5 is exact there),
// so that common case skips the division.
inline double warpedPhase(double p, float shape)
{
    float s = shape * 0.5f + 0.5f;
    if (s == 0.5f && p >= 0.0 && p < 1.0)
        return p;
    if (s > p)
        return p / s * 0.5;
    return (p - s) / (1.0 - s) * 0.5 + 0.5;
}

// The same for two phases side by side, the shapes in the two low lanes: each lane chooses
// the quotient of its side of the split first, so one division serves both.
inline __m128d warpedPhase(__m128d p, __m128 shapes)
{
    const __m128 halfFloat = _mm_set1_ps(0.5f);
    const __m128 s = _mm_add_ps(_mm_mul_ps(shapes, halfFloat), halfFloat);
    const __m128 identity = _mm_cmpeq_ps(s, halfFloat);
    const __m128d inCycle = _mm_and_pd(_mm_cmpge_pd(p, _mm_setzero_pd()), _mm_cmplt_pd(p, _mm_set1_pd(1.0)));
    const __m128d itself = _mm_and_pd(_mm_castps_pd(_mm_unpacklo_ps(identity, identity)), inCycle);
    if (_mm_movemask_pd(itself) == 3)
        return p;
    const __m128d split = _mm_cvtps_pd(s);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d first = _mm_cmpgt_pd(split, p);
    const __m128d numerator = selectLanes(first, p, _mm_sub_pd(p, split));
    const __m128d denominator = selectLanes(first, split, _mm_sub_pd(_mm_set1_pd(1.0), split));
    const __m128d scaled = _mm_mul_pd(_mm_div_pd(numerator, denominator), half);
    return selectLanes(itself, p, selectLanes(first, scaled, _mm_add_pd(scaled, half)));
}

// The sine's angle: the warped phase rounded to float, times 2 pi in float (for one phase, or
// two side by side into the two low lanes).
inline float sineAngle(double warped) { return static_cast<float>(warped) * 6.2831854820251465f; }
inline __m128 sineAngle(__m128d warped) { return _mm_mul_ps(_mm_cvtpd_ps(warped), _mm_set1_ps(6.2831854820251465f)); }

// The sign of fsin(angle) as +1 or -1 where the angle alone decides it: above 0 and below
// the float nearest pi (3.1415927, just above pi) the sine is positive, from there to
// 6.2831855 (just above 2 pi) negative; 0 elsewhere. For every angle it decides, fsin is
// finite and nonzero with that sign in both variants: tests/replacementchecks/replacementcheck checks
// every float of 0..2 pi.
inline float sineSign(float angle)
{
    if (angle > 0.0f && angle < 3.1415927f)
        return 1.0f;
    if (angle >= 3.1415927f && angle < 6.2831855f)
        return -1.0f;
    return 0.0f;
}

// Whether a waveform is a function of the phase and the shape that shapedWaveform computes.
constexpr bool isShaped(int code)
{
    return code == waveSquare || code == waveSaw || code == waveTriangle || code == waveThreeLevel;
}

// Waveform Code (isShaped) at phase p with the shape, written once for one sample (Phase
// double, Sample float) and for two side by side (__m128d, and the two low lanes of an
// __m128), which so do the same operations.
// The square, saw and triangle at the warped phase w.
template <int Code, typename Sample, typename Phase>
inline Sample warpedWaveform(Phase w)
{
    const Phase half = broadcast<Phase>(0.5);
    const Sample one = broadcast<Sample>(1.0);
    if constexpr (Code == waveSquare) {
        return choose(below(w, half), one, broadcast<Sample>(-1.0));
    } else if constexpr (Code == waveSaw) {
        return toFloat(w * broadcast<Phase>(2.0) - broadcast<Phase>(1.0));
    } else {
        static_assert(Code == waveTriangle, "not a warped waveform");
        const Phase four = broadcast<Phase>(4.0);
        return choose(below(w, half), one - toFloat(w * four), toFloat((w - half) * four) - one);
    }
}

template <int Code, typename Phase, typename Sample>
inline Sample shapedWaveform(Phase p, Sample shape)
{
    if constexpr (Code == waveThreeLevel) {
        // Three levels on the raw phase: +1 for the first e of the cycle, -1 for e from the
        // middle on, 0 between; the shape widens both parts together.
        const Phase half = broadcast<Phase>(0.5);
        const Phase e = (toDouble(shape) + broadcast<Phase>(1.0)) * broadcast<Phase>(0.25);
        const Sample low = choose(both(atLeast(p, half), below(p, half + e)), broadcast<Sample>(-1.0),
                                  broadcast<Sample>(0.0));
        return choose(below(p, e), broadcast<Sample>(1.0), low);
    } else {
        return warpedWaveform<Code, Sample>(warpedPhase(p, shape));
    }
}

// One sample of waveform Code at phase p (0 <= p < 1) with shape -1..1. Code 5 draws the
// next value of the noise sequence; unknown codes give silence.
template <int Code>
inline float waveformOf(double p, float shape, Random& noise)
{
    if constexpr (Code == waveSine) {
        return oscillatorSine(sineAngle(warpedPhase(p, shape)));
    } else if constexpr (isShaped(Code)) {
        return shapedWaveform<Code>(p, shape);
    } else if constexpr (Code == waveNoise) {
        (void)p;
        (void)shape;
        return noise.next();
    } else {
        (void)p;
        (void)shape;
        (void)noise;
        return 0.0f;
    }
}

// Calls run(WaveformTag<code>{}) with the code as a compile-time number (unknown codes as
// silence), so that a loop over samples can be written once for each waveform.
template <int Code>
struct WaveformTag {
    static constexpr int code = Code;
};

template <typename Run>
inline void withWaveform(int code, Run run)
{
    switch (code) {
    case waveSine:
        run(WaveformTag<waveSine>{});
        break;
    case waveSquare:
        run(WaveformTag<waveSquare>{});
        break;
    case waveSaw:
        run(WaveformTag<waveSaw>{});
        break;
    case waveTriangle:
        run(WaveformTag<waveTriangle>{});
        break;
    case waveNoise:
        run(WaveformTag<waveNoise>{});
        break;
    case waveThreeLevel:
        run(WaveformTag<waveThreeLevel>{});
        break;
    default:
        run(WaveformTag<waveSilence>{});
        break;
    }
}

// One sample of waveform `code`, as waveformOf.
inline float waveform(double p, int code, float shape, Random& noise)
{
    float y = 0.0f;
    withWaveform(code, [&](auto tag) { y = waveformOf<decltype(tag)::code>(p, shape, noise); });
    return y;
}

ORVEX_END
