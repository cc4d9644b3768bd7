#pragma once
// The oscillator waveforms: one stateless function from a phase in cycles, a waveform code
// and a shape to one sample. No tables, no band-limiting: every sample comes straight from
// the phase. Inline, so the voice's loop carries no call per oscillator.
#include "liborvex/cyclesine.h"
#include "liborvex/policy.h"
#include "liborvex/random.h"

ORVEX_BEGIN

enum WaveformCode {
    waveSilence = 0,
    waveSine = 1,
    waveSquare = 2,
    waveSaw = 3,
    waveTriangle = 4,
    waveNoise = 5,
    wavePulse = 6,
};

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

// The sine's angle: the warped phase rounded to float, times 2 pi in float.
inline float sineAngle(double warped) { return static_cast<float>(warped) * 6.2831854820251465f; }

// The sign of fsin(angle) as +1 or -1 where the angle alone decides it: above 0 and below
// the float nearest pi (3.1415927, just above pi) the sine is positive, from there to
// 6.2831855 (just above 2 pi) negative; 0 elsewhere. For every angle it decides, fsin is
// finite and nonzero with that sign in both variants: tests/tools/replacementcheck checks
// every float of 0..2 pi.
inline float sineSign(float angle)
{
    if (angle > 0.0f && angle < 3.1415927f)
        return 1.0f;
    if (angle >= 3.1415927f && angle < 6.2831855f)
        return -1.0f;
    return 0.0f;
}

// One sample of waveform Code at phase p (0 <= p < 1) with shape -1..1. Code 5 draws the
// next value of the noise sequence; unknown codes give silence.
template <int Code>
inline float waveformOf(double p, float shape, Random& noise)
{
    if constexpr (Code == waveSine) {
        return oscillatorSine(sineAngle(warpedPhase(p, shape)));
    } else if constexpr (Code == waveSquare) {
        return warpedPhase(p, shape) < 0.5 ? 1.0f : -1.0f;
    } else if constexpr (Code == waveSaw) {
        return static_cast<float>(warpedPhase(p, shape) * 2.0 - 1.0);
    } else if constexpr (Code == waveTriangle) {
        double w = warpedPhase(p, shape);
        if (w < 0.5)
            return 1.0f - static_cast<float>(w * 4.0);
        return static_cast<float>((w - 0.5) * 4.0) - 1.0f;
    } else if constexpr (Code == waveNoise) {
        (void)p;
        (void)shape;
        return noise.next();
    } else if constexpr (Code == wavePulse) {
        // Three levels on the raw phase: +1 for the first e of the cycle, -1 for e from the
        // middle on, 0 between; the shape widens both parts together.
        double e = (static_cast<double>(shape) + 1.0) * 0.25;
        if (p < e)
            return 1.0f;
        if (p >= 0.5 && p < 0.5 + e)
            return -1.0f;
        return 0.0f;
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
    case wavePulse:
        run(WaveformTag<wavePulse>{});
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
