#pragma once
// The oscillator waveforms along a stage of phases with a shape fixed for the stage, two
// samples at a time in the lanes of a double vector: each lane does the operations of
// waveformOf, and a pair that would need another path (a phase outside [0, 1) with the
// identity warp, an angle outside the sine's series) takes waveformOf itself.
#include "liborvex/oscillator.h"

#include <emmintrin.h>

ORVEX_BEGIN

namespace WaveformLanes {

// Where the lanes of mask are set, a; elsewhere b.
inline __m128d select(__m128d mask, __m128d a, __m128d b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// The two 64-bit lanes of a double mask as the two low lanes of a float mask.
inline __m128 narrow(__m128d mask)
{
    const __m128 m = _mm_castpd_ps(mask);
    return _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 0, 2, 0));
}

// warpedPhase of both lanes, or false when a lane needs the path this does not take.
inline bool warped(__m128d p, float shape, __m128d& w)
{
    const float s = shape * 0.5f + 0.5f;
    if (s == 0.5f) {
        const __m128d inCycle = _mm_and_pd(_mm_cmpge_pd(p, _mm_setzero_pd()), _mm_cmplt_pd(p, _mm_set1_pd(1.0)));
        w = p;
        return _mm_movemask_pd(inCycle) == 3;
    }
    const __m128d split = _mm_set1_pd(s);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d first = _mm_mul_pd(_mm_div_pd(p, split), half);
    const __m128d second =
        _mm_add_pd(_mm_mul_pd(_mm_div_pd(_mm_sub_pd(p, split), _mm_sub_pd(_mm_set1_pd(1.0), split)), half), half);
    w = select(_mm_cmpgt_pd(split, p), first, second);
    return true;
}

// Two samples of waveform Code into the two low lanes, or false to take waveformOf.
template <int Code>
inline bool pair(__m128d p, float shape, __m128& y)
{
    __m128d w;
    if (!warped(p, shape, w))
        return false;
    const __m128d half = _mm_set1_pd(0.5);
    if constexpr (Code == waveSine) {
        const __m128 angle = _mm_mul_ps(_mm_cvtpd_ps(w), _mm_set1_ps(6.2831854820251465f));
        const __m128 inRange = _mm_and_ps(_mm_cmpgt_ps(angle, _mm_setzero_ps()),
                                          _mm_cmple_ps(angle, _mm_set1_ps(cycleAngleHighest)));
        if ((_mm_movemask_ps(inRange) & 3) != 3)
            return false;
        const __m128d x = _mm_cvtps_pd(angle);
        const __m128d turned = _mm_add_pd(_mm_sub_pd(_mm_set1_pd(3.141592653589793), x), _mm_set1_pd(piLow));
        const __m128d back = _mm_sub_pd(_mm_sub_pd(x, _mm_set1_pd(6.283185307179586)), _mm_set1_pd(twoPiLow));
        const __m128d folded = select(_mm_cmple_pd(x, _mm_set1_pd(cycleFoldFirst)), x,
                                      select(_mm_cmple_pd(x, _mm_set1_pd(cycleFoldSecond)), turned, back));
        y = _mm_cvtpd_ps(cycleSeries(folded));
    } else if constexpr (Code == waveSquare) {
        y = select(narrow(_mm_cmplt_pd(w, half)), _mm_set1_ps(1.0f), _mm_set1_ps(-1.0f));
    } else if constexpr (Code == waveSaw) {
        y = _mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(w, _mm_set1_pd(2.0)), _mm_set1_pd(1.0)));
    } else if constexpr (Code == waveTriangle) {
        const __m128d four = _mm_set1_pd(4.0);
        const __m128 rising = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_cvtpd_ps(_mm_mul_pd(w, four)));
        const __m128 falling = _mm_sub_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(w, half), four)), _mm_set1_ps(1.0f));
        y = select(narrow(_mm_cmplt_pd(w, half)), rising, falling);
    } else {
        return false;
    }
    return true;
}

} // namespace WaveformLanes

// Whether waveformsAlong takes the waveform in lanes; the others (noise, whose draws keep
// their order, the pulse, silence) go sample by sample.
constexpr bool inLanes(int code)
{
    return code == waveSine || code == waveSquare || code == waveSaw || code == waveTriangle;
}

// waveformOf<Code>(p[j], shape) for the m phases into out.
template <int Code>
inline void waveformsAlong(const double* p, float shape, float* out, int m)
{
    int j = 0;
    if constexpr (inLanes(Code)) {
        for (; j + 2 <= m; j += 2) {
            __m128 y;
            if (WaveformLanes::pair<Code>(_mm_loadu_pd(p + j), shape, y)) {
                _mm_storel_pi(reinterpret_cast<__m64*>(out + j), y);
            } else {
                out[j] = waveformOf<Code>(p[j], shape);
                out[j + 1] = waveformOf<Code>(p[j + 1], shape);
            }
        }
    }
    for (; j < m; j++)
        out[j] = waveformOf<Code>(p[j], shape);
}

ORVEX_END
