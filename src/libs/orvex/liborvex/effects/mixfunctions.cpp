/*
 * Computes the mix stage's pan gains and saturates blocks of samples, with the block loop built
 * either on AVX2 or, where the target is not x86-64, on the header's four-lane SSE form.
 */
#include "liborvex/effects/mixfunctions.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

ORVEX_BEGIN

PanGains panGains(float pan)
{
    double p = pan;
    PanGains gains;
    // Only the side being panned away from drops: pan 0.25 gives left 0.75, right 1. A NaN fails
    // both tests and leaves both gains at 1.
    gains.left = static_cast<float>(p >= 0 ? 1.0 - p : 1.0);
    gains.right = static_cast<float>(p <= 0 ? 1.0 + p : 1.0);
    return gains;
}

#if defined(__x86_64__)
// The attribute enables AVX2 for this function alone, so the rest of the file still runs on
// processors without it.
__attribute__((target("avx2"))) void softClipBlockAvx2(const float* in, float drive, float* out, int count)
{
    const __m256d twentySeven = _mm256_set1_pd(27.0);
    const __m256d nine = _mm256_set1_pd(9.0);
    const __m128 driveLanes = _mm_set1_ps(drive);
    // Each pass loads and stores four whole floats, so a count of 6 would touch eight. Loading
    // before storing lets out be the same block as in.
    for (int j = 0; j < count; j += 4) {
        const __m128 x = _mm_mul_ps(_mm_loadu_ps(in + j), driveLanes);
        const __m128 held = _mm_max_ps(_mm_set1_ps(-3.0f), _mm_min_ps(_mm_set1_ps(3.0f), x));
        const __m256d v = _mm256_cvtps_pd(held);
        const __m256d square = _mm256_mul_pd(v, v);
        const __m256d quotient = _mm256_div_pd(_mm256_mul_pd(v, _mm256_add_pd(square, twentySeven)),
                                               _mm256_add_pd(_mm256_mul_pd(nine, square), twentySeven));
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(quotient));
    }
}
#else
void softClipBlockAvx2(const float* in, float drive, float* out, int count)
{
    for (int j = 0; j < count; j += 4)
        _mm_storeu_ps(out + j, softClipLanes(_mm_mul_ps(_mm_loadu_ps(in + j), _mm_set1_ps(drive))));
}
#endif

ORVEX_END
