#pragma once
// The two curves of the mix stage that the voice shares: the pan law, which the voice also
// uses for its oscillator/string balance, and the soft saturator.
#include "liborvex/variant.h"

#include <emmintrin.h>

ORVEX_BEGIN

struct PanGains {
    float left;
    float right;
};
// The pan law: no attenuation at the centre, the far side silent at +-1.
PanGains panGains(float pan);

// x (x^2 + 27) / (9 x^2 + 27), saturating at +-1 beyond +-3. The rule evaluates it in extended
// precision; in double it rounds to the same float for every float in [-3, 3] and every NaN,
// as tests/replacementchecks/replacementcheck.cpp finds, and takes a third of the time.
inline float softClip(float x)
{
    if (x < -3.0f)
        return -1.0f;
    if (x > 3.0f)
        return 1.0f;
    double v = x;
    return static_cast<float>(v * (v * v + 27.0) / (9.0 * v * v + 27.0));
}

// softClip of four floats, two lanes to a double register (two lanes share a division, most
// of softClip's time). Each lane rounds as softClip does, as the checker finds for every
// float: x is first held to [-3, 3], where the curve at +-3 is exactly +-1 (108 / 108), and a
// NaN passes (minps and maxps return their second operand when one is NaN); 9 v v is one
// rounding of the exact 9 v^2 either way, as v v of a float is exact in double.
inline __m128 softClipLanes(__m128 x)
{
    const __m128d twentySeven = _mm_set1_pd(27.0);
    const __m128d nine = _mm_set1_pd(9.0);
    const __m128 held = _mm_max_ps(_mm_set1_ps(-3.0f), _mm_min_ps(_mm_set1_ps(3.0f), x));
    const __m128d low = _mm_cvtps_pd(held);
    const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(held, held));
    const __m128d lowSquare = _mm_mul_pd(low, low);
    const __m128d highSquare = _mm_mul_pd(high, high);
    const __m128d lowQuotient = _mm_div_pd(_mm_mul_pd(low, _mm_add_pd(lowSquare, twentySeven)),
                                           _mm_add_pd(_mm_mul_pd(nine, lowSquare), twentySeven));
    const __m128d highQuotient = _mm_div_pd(_mm_mul_pd(high, _mm_add_pd(highSquare, twentySeven)),
                                            _mm_add_pd(_mm_mul_pd(nine, highSquare), twentySeven));
    return _mm_movelh_ps(_mm_cvtpd_ps(lowQuotient), _mm_cvtpd_ps(highQuotient));
}

// out[j] = softClip(in[j] x drive) for j below count, a multiple of four: softClipLanes with
// the four lanes in one AVX2 register of doubles, one division for four samples. Only where
// wideLanePath() is Avx2; the same bits as softClipLanes (tests compare them).
void softClipBlockAvx2(const float* in, float drive, float* out, int count);

ORVEX_END
