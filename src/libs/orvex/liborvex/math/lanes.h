#pragma once
// Samples of up to four voices side by side: sample j of voice v is lanes[j][v], so that one
// SSE operation does the same step for each voice. The rows of a stage go into the lanes and
// back four samples at a time.
#include "liborvex/variant.h"

#include <emmintrin.h>

ORVEX_BEGIN

constexpr int laneCount = 4;
constexpr int laneStageLength = 128; // the most samples a stage holds

using Lanes = float[laneStageLength][laneCount];

// Sample j of arrays[v] into lanes[j][v]; lanes without a voice (from count on) get zeros.
void toLanes(Lanes& lanes, const float* const* arrays, int count, int m);
// Lane v of each sample back into arrays[v], for the count voices.
void fromLanes(float* const* arrays, const Lanes& lanes, int count, int m);

// Where the lanes of mask are set, a; elsewhere b: the choice of a branch, made in each lane.
inline __m128 selectLanes(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128d selectLanes(__m128d mask, __m128d a, __m128d b)
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
inline __m128i selectLanes(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

ORVEX_END
