#pragma once
// Samples of up to four voices side by side: sample j of voice v is lanes[j][v], so that one
// SSE operation does the same step for each voice. The rows of a stage go into the lanes and
// back four samples at a time. Wide lanes hold sixteen voices: four SSE registers whose
// chains interleave, or two AVX2 registers of eight where the processor has them.
#include "liborvex/variant.h"

#include <emmintrin.h>

ORVEX_BEGIN

constexpr int laneCount = 4;
constexpr int wideLaneCount = 4 * laneCount;
constexpr int avx2LaneCount = 2 * laneCount;
constexpr int laneStageLength = 128; // the most samples a stage holds

using Lanes = float[laneStageLength][laneCount];
using WideLanes = float[laneStageLength][wideLaneCount];

// Sample j of arrays[v] into lanes[j][v]; lanes without a voice (from count on) get zeros,
// for wide lanes up to the end of the AVX2 register they are in (of the SSE register for a
// count of at most four, which takes one SSE register), the lanes the filters read.
void toLanes(Lanes& lanes, const float* const* arrays, int count, int m);
void toLanes(WideLanes& lanes, const float* const* arrays, int count, int m);
// Lane v of each sample back into arrays[v], for the count voices.
void fromLanes(float* const* arrays, const Lanes& lanes, int count, int m);
void fromLanes(float* const* arrays, const WideLanes& lanes, int count, int m);

// Which instructions the wide lanes take. Both do the same IEEE single operations in the same
// order in every lane (no fused multiply-add), so they give the same bits; AVX2 only where
// the processor and the system have it. Tests force SSE2 to compare the two.
enum class WideLanePath { Sse2, Avx2 };
WideLanePath wideLanePath();
void forceWideLanePath(WideLanePath path);

// Whether the four samples from `samples` on are all +0 (a -0 or a NaN is not): a node's input
// in silence.
inline bool silentGroup(const float* samples)
{
    const __m128i group = _mm_castps_si128(_mm_loadu_ps(samples));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(group, _mm_setzero_si128())) == 0xFFFF;
}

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

// The comparisons, choices and conversions of a rule written once for one value and for the
// lanes of a vector, as a template on the type (float or four floats, double or two doubles):
// on one value a comparison is a bool and a choice a branch; on a vector a comparison sets
// every bit of each lane where it holds, and a choice is made in each lane. The arithmetic is
// the operators, which act lane by lane on vectors.
inline bool below(float a, float b) { return a < b; }
inline bool below(double a, double b) { return a < b; }
inline __m128 below(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
inline __m128d below(__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); }
inline bool atMost(float a, float b) { return a <= b; }
inline __m128 atMost(__m128 a, __m128 b) { return _mm_cmple_ps(a, b); }
inline bool atLeast(float a, float b) { return a >= b; }
inline bool atLeast(double a, double b) { return a >= b; }
inline __m128 atLeast(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }
inline __m128d atLeast(__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); }
inline bool both(bool a, bool b) { return a && b; }
inline __m128d both(__m128d a, __m128d b) { return _mm_and_pd(a, b); }

inline float choose(bool mask, float a, float b) { return mask ? a : b; }
inline __m128 choose(__m128 mask, __m128 a, __m128 b) { return selectLanes(mask, a, b); }
// Two doubles' mask chooses between the two low lanes of a and b.
inline __m128 choose(__m128d mask, __m128 a, __m128 b)
{
    const __m128 m = _mm_castpd_ps(mask);
    return selectLanes(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 0, 2, 0)), a, b);
}

// Doubles rounded to floats (two doubles into the two low lanes), and floats widened.
inline float toFloat(double x) { return static_cast<float>(x); }
inline __m128 toFloat(__m128d x) { return _mm_cvtpd_ps(x); }
inline double toDouble(float x) { return static_cast<double>(x); }
inline __m128d toDouble(__m128 x) { return _mm_cvtps_pd(x); }

// A constant in every lane; for float and its vector, the float of the value (every constant
// the rules pass is one exactly).
template <typename Real>
inline Real broadcast(double x);
template <>
inline float broadcast<float>(double x) { return static_cast<float>(x); }
template <>
inline double broadcast<double>(double x) { return x; }
template <>
inline __m128 broadcast<__m128>(double x) { return _mm_set1_ps(static_cast<float>(x)); }
template <>
inline __m128d broadcast<__m128d>(double x) { return _mm_set1_pd(x); }

ORVEX_END
