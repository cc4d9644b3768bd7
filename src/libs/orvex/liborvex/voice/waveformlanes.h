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

// The waveforms whose phase is warped by the shape.
constexpr bool isWarped(int code)
{
    return code == waveSquare || code == waveSaw || code == waveTriangle;
}

// Whether a shape leaves the phases of [0, 1) unwarped: s = 0.5, as warpedPhase computes it.
inline bool unwarped(float shape) { return shape * 0.5f + 0.5f == 0.5f; }

// waveformsAlong for a warped waveform and a shape that leaves the phases unwarped, the same
// for every sample: four samples at a time in two double vectors, the waveform of the phase
// itself; four with a phase outside [0, 1) take waveformOf.
template <int Code>
inline void unwarpedWaveformsAlong(const double* p, float shape, float* out, int m, Random& noise)
{
    static_assert(isWarped(Code), "a waveform without a warp");
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m128d a = _mm_loadu_pd(p + j);
        const __m128d b = _mm_loadu_pd(p + j + 2);
        const __m128d inCycle = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(a, zero), _mm_cmplt_pd(a, one)),
                                           _mm_and_pd(_mm_cmpge_pd(b, zero), _mm_cmplt_pd(b, one)));
        if (_mm_movemask_pd(inCycle) != 3) {
            for (int i = j; i < j + 4; i++)
                out[i] = waveformOf<Code>(p[i], shape, noise);
            continue;
        }
        _mm_storeu_ps(out + j, _mm_movelh_ps(warpedWaveform<Code, __m128>(a), warpedWaveform<Code, __m128>(b)));
    }
    for (; j < m; j++)
        out[j] = waveformOf<Code>(p[j], shape, noise);
}

ORVEX_END
