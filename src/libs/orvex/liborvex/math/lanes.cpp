#include "liborvex/math/lanes.h"

#include <xmmintrin.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

ORVEX_BEGIN

namespace {

const float silentStage[laneStageLength] = {};

// Four voices' rows (from arrays[first]) into the four lanes from `first` of rows of `width`
// lanes, and back.
void rowsToLanes(float* lanes, int width, int first, const float* const* arrays, int count, int m)
{
    float* out = lanes + first;
    if (count - first == 1) {
        // One voice: its sample into the first lane, zeros into the others, sample by sample.
        const float* row = arrays[first];
        for (int j = 0; j < m; j++)
            _mm_store_ps(out + j * width, _mm_load_ss(row + j));
        return;
    }
    const float* a[laneCount];
    for (int v = 0; v < laneCount; v++)
        a[v] = first + v < count ? arrays[first + v] : silentStage;
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        __m128 r0 = _mm_loadu_ps(a[0] + j);
        __m128 r1 = _mm_loadu_ps(a[1] + j);
        __m128 r2 = _mm_loadu_ps(a[2] + j);
        __m128 r3 = _mm_loadu_ps(a[3] + j);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(out + j * width, r0);
        _mm_store_ps(out + (j + 1) * width, r1);
        _mm_store_ps(out + (j + 2) * width, r2);
        _mm_store_ps(out + (j + 3) * width, r3);
    }
    for (; j < m; j++)
        for (int v = 0; v < laneCount; v++)
            out[j * width + v] = a[v][j];
}

void lanesToRows(float* const* arrays, const float* lanes, int width, int first, int count, int m)
{
    const float* in = lanes + first;
    const int voices = count - first < laneCount ? count - first : laneCount;
    if (voices == 1) {
        float* row = arrays[first];
        for (int j = 0; j < m; j++)
            row[j] = in[j * width];
        return;
    }
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        __m128 r0 = _mm_load_ps(in + j * width);
        __m128 r1 = _mm_load_ps(in + (j + 1) * width);
        __m128 r2 = _mm_load_ps(in + (j + 2) * width);
        __m128 r3 = _mm_load_ps(in + (j + 3) * width);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 rows[laneCount] = {r0, r1, r2, r3};
        for (int v = 0; v < voices; v++)
            _mm_storeu_ps(arrays[first + v] + j, rows[v]);
    }
    for (; j < m; j++)
        for (int v = 0; v < voices; v++)
            arrays[first + v][j] = in[j * width + v];
}

// Unknown (-1) until first asked, then the path as an int; atomics, as renders on several
// threads may ask at once.
int chosenWideLanePath = -1;

// Whether the processor has AVX2 and the system saves its registers: cpuid's flags, and the
// register state the system enables (xgetbv), asked directly so that no start-up code of the
// compiler's comes with it.
bool avx2Usable()
{
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
        return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) // the SSE and AVX register state
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
#else
    return false;
#endif
}

} // namespace

void toLanes(Lanes& lanes, const float* const* arrays, int count, int m)
{
    rowsToLanes(lanes[0], laneCount, 0, arrays, count, m);
}

void toLanes(WideLanes& lanes, const float* const* arrays, int count, int m)
{
    const int filled = count <= laneCount ? laneCount : (count + avx2LaneCount - 1) / avx2LaneCount * avx2LaneCount;
    for (int first = 0; first < filled; first += laneCount)
        rowsToLanes(lanes[0], wideLaneCount, first, arrays, count, m);
}

void fromLanes(float* const* arrays, const Lanes& lanes, int count, int m)
{
    lanesToRows(arrays, lanes[0], laneCount, 0, count, m);
}

void fromLanes(float* const* arrays, const WideLanes& lanes, int count, int m)
{
    for (int first = 0; first < count; first += laneCount)
        lanesToRows(arrays, lanes[0], wideLaneCount, first, count, m);
}


WideLanePath wideLanePath()
{
    int path = __atomic_load_n(&chosenWideLanePath, __ATOMIC_RELAXED);
    if (path < 0) {
        path = static_cast<int>(avx2Usable() ? WideLanePath::Avx2 : WideLanePath::Sse2);
        __atomic_store_n(&chosenWideLanePath, path, __ATOMIC_RELAXED);
    }
    return static_cast<WideLanePath>(path);
}

void forceWideLanePath(WideLanePath path)
{
    __atomic_store_n(&chosenWideLanePath, static_cast<int>(path), __ATOMIC_RELAXED);
}

ORVEX_END
