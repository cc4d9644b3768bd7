#include "liborvex/math/lanes.h"

#include <xmmintrin.h>

ORVEX_BEGIN

namespace {

const float silentStage[laneStageLength] = {};

} // namespace

void toLanes(Lanes& lanes, const float* const* arrays, int count, int m)
{
    const float* a[laneCount];
    for (int v = 0; v < laneCount; v++)
        a[v] = v < count ? arrays[v] : silentStage;
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        __m128 r0 = _mm_loadu_ps(a[0] + j);
        __m128 r1 = _mm_loadu_ps(a[1] + j);
        __m128 r2 = _mm_loadu_ps(a[2] + j);
        __m128 r3 = _mm_loadu_ps(a[3] + j);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(lanes[j], r0);
        _mm_store_ps(lanes[j + 1], r1);
        _mm_store_ps(lanes[j + 2], r2);
        _mm_store_ps(lanes[j + 3], r3);
    }
    for (; j < m; j++)
        for (int v = 0; v < laneCount; v++)
            lanes[j][v] = a[v][j];
}

void fromLanes(float* const* arrays, const Lanes& lanes, int count, int m)
{
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        __m128 r0 = _mm_load_ps(lanes[j]);
        __m128 r1 = _mm_load_ps(lanes[j + 1]);
        __m128 r2 = _mm_load_ps(lanes[j + 2]);
        __m128 r3 = _mm_load_ps(lanes[j + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 rows[laneCount] = {r0, r1, r2, r3};
        for (int v = 0; v < count; v++)
            _mm_storeu_ps(arrays[v] + j, rows[v]);
    }
    for (; j < m; j++)
        for (int v = 0; v < count; v++)
            arrays[v][j] = lanes[j][v];
}

ORVEX_END
