#pragma once
// The one conversion of engine samples to 16-bit output, shared by the Player and the tool.
#include "liborvex/policy.h"

ORVEX_BEGIN

// Clamp to [-1, 1], multiply by 32767 in single precision, then the variant's float-to-integer
// rule (truncation in the player variant, nearest with ties to even in the mini variant).
inline short toPcm16(float x)
{
    if (x < -1.0f)
        x = -1.0f;
    else if (x > 1.0f)
        x = 1.0f;
    const float scaled = x * 32767.0f;
    return static_cast<short>(toInt(scaled));
}

// toPcm16 of count samples, four at a time: each lane takes its steps. The clamp's lane
// operations, like its comparisons, let a NaN through, and toIntLanes makes it 0.
inline void toPcm16Block(const float* in, short* out, int count)
{
    const __m128 lowest = _mm_set1_ps(-1.0f);
    const __m128 highest = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_min_ps(highest, _mm_max_ps(lowest, _mm_loadu_ps(in + i)));
        const __m128i whole = toIntLanes(_mm_mul_ps(x, scale));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(whole, whole));
    }
    for (; i < count; i++)
        out[i] = toPcm16(in[i]);
}

ORVEX_END
