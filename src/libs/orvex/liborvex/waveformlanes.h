#pragma once
// The oscillator waveforms along a stage of phases and shapes, two samples at a time in the
// lanes of a double vector: each lane does the operations of waveformOf, and a pair that would
// need another path (an angle outside the sine's series) takes waveformOf itself.
#include "liborvex/lanes.h"
#include "liborvex/oscillator.h"

ORVEX_BEGIN

namespace WaveformLanes {

// The two 64-bit lanes of a double mask as the two low lanes of a float mask.
inline __m128 narrow(__m128d mask)
{
    const __m128 m = _mm_castpd_ps(mask);
    return _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 0, 2, 0));
}

// warpedPhase of both lanes, for the shapes in the two low lanes of `shapes`.
inline __m128d warped(__m128d p, __m128 shapes)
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
    const __m128d first = _mm_mul_pd(_mm_div_pd(p, split), half);
    const __m128d second =
        _mm_add_pd(_mm_mul_pd(_mm_div_pd(_mm_sub_pd(p, split), _mm_sub_pd(_mm_set1_pd(1.0), split)), half), half);
    return selectLanes(itself, p, selectLanes(_mm_cmpgt_pd(split, p), first, second));
}

// Two samples of waveform Code into the two low lanes, or false to take waveformOf.
template <int Code>
inline bool pair(__m128d p, __m128 shapes, __m128& y)
{
    const __m128d half = _mm_set1_pd(0.5);
    if constexpr (Code == wavePulse) {
        // On the raw phase: +1 below e, -1 from the middle to the middle plus e, 0 elsewhere.
        const __m128d e = _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(shapes), _mm_set1_pd(1.0)), _mm_set1_pd(0.25));
        const __m128d high = _mm_cmplt_pd(p, e);
        const __m128d low = _mm_and_pd(_mm_cmpge_pd(p, half), _mm_cmplt_pd(p, _mm_add_pd(half, e)));
        y = selectLanes(narrow(high), _mm_set1_ps(1.0f), selectLanes(narrow(low), _mm_set1_ps(-1.0f), _mm_setzero_ps()));
        return true;
    }
    const __m128d w = warped(p, shapes);
    if constexpr (Code == waveSine) {
        const __m128 angle = _mm_mul_ps(_mm_cvtpd_ps(w), _mm_set1_ps(6.2831854820251465f));
        const __m128 inRange = _mm_and_ps(_mm_cmpgt_ps(angle, _mm_setzero_ps()),
                                          _mm_cmple_ps(angle, _mm_set1_ps(cycleAngleHighest)));
        if ((_mm_movemask_ps(inRange) & 3) != 3)
            return false;
        const __m128d x = _mm_cvtps_pd(angle);
        const __m128d turned = _mm_add_pd(_mm_sub_pd(_mm_set1_pd(3.141592653589793), x), _mm_set1_pd(piLow));
        const __m128d back = _mm_sub_pd(_mm_sub_pd(x, _mm_set1_pd(6.283185307179586)), _mm_set1_pd(twoPiLow));
        const __m128d folded = selectLanes(_mm_cmple_pd(x, _mm_set1_pd(cycleFoldFirst)), x,
                                      selectLanes(_mm_cmple_pd(x, _mm_set1_pd(cycleFoldSecond)), turned, back));
        y = _mm_cvtpd_ps(cycleSeries(folded));
    } else if constexpr (Code == waveSquare) {
        y = selectLanes(narrow(_mm_cmplt_pd(w, half)), _mm_set1_ps(1.0f), _mm_set1_ps(-1.0f));
    } else if constexpr (Code == waveSaw) {
        y = _mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(w, _mm_set1_pd(2.0)), _mm_set1_pd(1.0)));
    } else if constexpr (Code == waveTriangle) {
        const __m128d four = _mm_set1_pd(4.0);
        const __m128 rising = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_cvtpd_ps(_mm_mul_pd(w, four)));
        const __m128 falling = _mm_sub_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(w, half), four)), _mm_set1_ps(1.0f));
        y = selectLanes(narrow(_mm_cmplt_pd(w, half)), rising, falling);
    } else {
        return false;
    }
    return true;
}

} // namespace WaveformLanes

// Whether waveformsAlong takes the waveform in lanes; the others (noise, whose draws keep
// their order, and silence) go sample by sample.
constexpr bool inLanes(int code)
{
    return code == waveSine || code == waveSquare || code == waveSaw || code == waveTriangle || code == wavePulse;
}

// waveformOf<Code>(p[j], shapes[j], noise) for the m phases into out.
template <int Code>
inline void waveformsAlong(const double* p, const float* shapes, float* out, int m, Random& noise)
{
    int j = 0;
    if constexpr (inLanes(Code)) {
        for (; j + 2 <= m; j += 2) {
            const __m128 shapePair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(shapes + j)));
            __m128 y;
            if (WaveformLanes::pair<Code>(_mm_loadu_pd(p + j), shapePair, y)) {
                _mm_storel_pi(reinterpret_cast<__m64*>(out + j), y);
            } else {
                out[j] = waveformOf<Code>(p[j], shapes[j], noise);
                out[j + 1] = waveformOf<Code>(p[j + 1], shapes[j + 1], noise);
            }
        }
    }
    for (; j < m; j++)
        out[j] = waveformOf<Code>(p[j], shapes[j], noise);
}

ORVEX_END
