#pragma once
// The oscillator waveforms along a stage of phases and shapes, two samples at a time in the
// lanes of a double vector: the shaped waveforms by the same definition as waveformOf, the sine
// by its series lane by lane; a pair that would need another path (an angle outside the sine's
// series) takes waveformOf itself.
#include "liborvex/math/lanes.h"
#include "liborvex/voice/oscillator.h"

ORVEX_BEGIN

namespace WaveformLanes {

// Two samples of waveform Code into the two low lanes, or false to take waveformOf.
template <int Code>
inline bool pair(__m128d p, __m128 shapes, __m128& y)
{
    if constexpr (Code == waveSine) {
        const __m128 angle = sineAngle(warpedPhase(p, shapes));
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
        return true;
    } else if constexpr (isShaped(Code)) {
        y = shapedWaveform<Code>(p, shapes);
        return true;
    } else {
        return false;
    }
}

} // namespace WaveformLanes

// Whether waveformsAlong takes the waveform in lanes; the others (noise, whose draws keep
// their order, and silence) go sample by sample.
constexpr bool inLanes(int code)
{
    return code == waveSine || isShaped(code);
}

// waveformOf<Code>(p[j], shapes[j]) for the m phases into out.
template <int Code>
inline void waveformsAlong(const double* p, const float* shapes, float* out, int m)
{
    int j = 0;
    if constexpr (inLanes(Code)) {
        for (; j + 2 <= m; j += 2) {
            const __m128 shapePair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(shapes + j)));
            __m128 y;
            if (WaveformLanes::pair<Code>(_mm_loadu_pd(p + j), shapePair, y)) {
                _mm_storel_pi(reinterpret_cast<__m64*>(out + j), y);
            } else {
                out[j] = waveformOf<Code>(p[j], shapes[j]);
                out[j + 1] = waveformOf<Code>(p[j + 1], shapes[j + 1]);
            }
        }
    }
    for (; j < m; j++)
        out[j] = waveformOf<Code>(p[j], shapes[j]);
}

ORVEX_END
