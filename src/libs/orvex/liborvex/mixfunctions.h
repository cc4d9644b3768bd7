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
// as tests/tools/replacementcheck.cpp finds, and takes a third of the time.
inline float softClip(float x)
{
    if (x < -3.0f)
        return -1.0f;
    if (x > 3.0f)
        return 1.0f;
    double v = x;
    return static_cast<float>(v * (v * v + 27.0) / (9.0 * v * v + 27.0));
}

// softClip of four floats: each lane takes the scalar's steps, the same products, sums and
// quotient in double and the same comparisons in float, two lanes to a double register, so
// a lane rounds exactly as softClip does (the checker compares the two as well). The
// division is most of softClip's time, and two lanes share one.
inline __m128 softClipLanes(__m128 x)
{
    const __m128d twentySeven = _mm_set1_pd(27.0);
    const __m128d nine = _mm_set1_pd(9.0);
    const __m128d low = _mm_cvtps_pd(x);
    const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    const __m128d lowQuotient =
        _mm_div_pd(_mm_mul_pd(low, _mm_add_pd(_mm_mul_pd(low, low), twentySeven)),
                   _mm_add_pd(_mm_mul_pd(_mm_mul_pd(nine, low), low), twentySeven));
    const __m128d highQuotient =
        _mm_div_pd(_mm_mul_pd(high, _mm_add_pd(_mm_mul_pd(high, high), twentySeven)),
                   _mm_add_pd(_mm_mul_pd(_mm_mul_pd(nine, high), high), twentySeven));
    const __m128 curve = _mm_movelh_ps(_mm_cvtpd_ps(lowQuotient), _mm_cvtpd_ps(highQuotient));
    // A NaN is neither below nor above and takes the curve, as in softClip.
    const __m128 below = _mm_cmplt_ps(x, _mm_set1_ps(-3.0f));
    const __m128 above = _mm_cmpgt_ps(x, _mm_set1_ps(3.0f));
    const __m128 saturated = _mm_or_ps(_mm_and_ps(below, _mm_set1_ps(-1.0f)), _mm_and_ps(above, _mm_set1_ps(1.0f)));
    return _mm_or_ps(_mm_andnot_ps(_mm_or_ps(below, above), curve), saturated);
}

ORVEX_END
