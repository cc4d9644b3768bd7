#include "liborvex/effects/tapereads.h"

#include "liborvex/math/lanes.h"

#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

ORVEX_BEGIN

namespace {

constexpr int readLanes = 4;

// Four echoes' float steps of a steady call on a fresh tape, lane e for echo e: the flutter
// phase, the read head, the blend of its two cells and the echoed value. A group of fewer
// echoes repeats the first one in the lanes left over: they compute its values again and
// store them where it does.
class TapeReadFloats {
public:
    TapeReadFloats(EffectTapeEcho* const* group, int count) : count(count)
    {
        float phases[readLanes], rates[readLanes], reads[readLanes];
        for (int e = 0; e < readLanes; e++) {
            EffectTapeEcho& echo = *group[e < count ? e : 0];
            echoes[e] = &echo;
            tapes[e] = echo.tape;
            echoed[e] = echo.echoedAhead;
            phases[e] = echo.flutterPhase;
            rates[e] = echo.flutterRate;
            reads[e] = echo.readPosition;
        }
        phase = _mm_loadu_ps(phases);
        rate = _mm_loadu_ps(rates);
        read = _mm_loadu_ps(reads);
    }

    // The played value of each lane's sample; the phase and the head move on.
    __attribute__((always_inline)) __m128 played()
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 length = _mm_set1_ps(static_cast<float>(tapeCellCount));
        phase = _mm_add_ps(phase, rate);
        phase = selectLanes(_mm_cmpgt_ps(phase, one), _mm_sub_ps(phase, _mm_set1_ps(2.0f)), phase);

        // The head lies in [0, tape length): its cell is the truncation.
        const __m128i cell = _mm_cvttps_epi32(read);
        const __m128 f = _mm_sub_ps(read, _mm_cvtepi32_ps(cell));
        const __m128 g = _mm_sub_ps(one, f);
        alignas(16) int cells[readLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(cells), cell);
        __m128 here, there;
        const __m128i last = _mm_set1_epi32(tapeCellCount - 1);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(cell, last)) == 0) {
            // Each head's cell and the next one in one load.
            const __m128 pair01 = _mm_unpacklo_ps(pairAt(0, cells[0]), pairAt(1, cells[1]));
            const __m128 pair23 = _mm_unpacklo_ps(pairAt(2, cells[2]), pairAt(3, cells[3]));
            here = _mm_movelh_ps(pair01, pair23);
            there = _mm_movehl_ps(pair23, pair01);
        } else {
            // A head on the last cell reads cell 0 after it.
            int nexts[readLanes];
            for (int e = 0; e < readLanes; e++)
                nexts[e] = cells[e] + 1 == tapeCellCount ? 0 : cells[e] + 1;
            here = _mm_setr_ps(tapes[0][cells[0]], tapes[1][cells[1]], tapes[2][cells[2]], tapes[3][cells[3]]);
            there = _mm_setr_ps(tapes[0][nexts[0]], tapes[1][nexts[1]], tapes[2][nexts[2]], tapes[3][nexts[3]]);
        }

        read = _mm_add_ps(read, one);
        read = selectLanes(_mm_cmpge_ps(read, length), _mm_sub_ps(read, length), read);
        return _mm_add_ps(_mm_mul_ps(here, g), _mm_mul_ps(there, f));
    }

    // The echoed value of sample j from the lowpass's output y and the played value.
    __attribute__((always_inline)) void store(__m128 y, __m128 playedValue, int j)
    {
        const __m128 value = _mm_add_ps(_mm_mul_ps(y, _mm_set1_ps(0.2f)), _mm_mul_ps(playedValue, _mm_set1_ps(0.8f)));
        echoed[0][j] = _mm_cvtss_f32(value);
        echoed[1][j] = _mm_cvtss_f32(_mm_shuffle_ps(value, value, 1));
        echoed[2][j] = _mm_cvtss_f32(_mm_shuffle_ps(value, value, 2));
        echoed[3][j] = _mm_cvtss_f32(_mm_shuffle_ps(value, value, 3));
    }

    void save(int frameCount)
    {
        alignas(16) float phases[readLanes], reads[readLanes];
        _mm_store_ps(phases, phase);
        _mm_store_ps(reads, read);
        for (int e = 0; e < count; e++) {
            echoes[e]->flutterPhase = phases[e];
            echoes[e]->readPosition = reads[e];
            echoes[e]->framesAhead = frameCount;
        }
    }

    const int count;
    EffectTapeEcho* echoes[readLanes];

private:
    __m128 pairAt(int e, int cell) const
    {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tapes[e] + cell)));
    }

    const float* tapes[readLanes];
    float* echoed[readLanes];
    __m128 phase, rate, read;
};

// The lowpass's coefficients and history of the group's echoes, each a float widened exactly,
// lane by lane.
struct LowpassValues {
    explicit LowpassValues(const TapeReadFloats& lanes)
    {
        for (int e = 0; e < readLanes; e++) {
            const ResonantLowpass& filter = lanes.echoes[e]->filter;
            a0[e] = filter.a0;
            a1[e] = filter.a1;
            b1[e] = filter.b1;
            b2[e] = filter.b2;
            x1[e] = filter.x1;
            x2[e] = filter.x2;
            y1[e] = filter.y1;
            y2[e] = filter.y2;
        }
    }
    void save(const TapeReadFloats& lanes) const
    {
        for (int e = 0; e < lanes.count; e++) {
            ResonantLowpass& filter = lanes.echoes[e]->filter;
            filter.x1 = static_cast<float>(x1[e]);
            filter.x2 = static_cast<float>(x2[e]);
            filter.y1 = static_cast<float>(y1[e]);
            filter.y2 = static_cast<float>(y2[e]);
        }
    }

    alignas(32) double a0[readLanes], a1[readLanes], b1[readLanes], b2[readLanes];
    alignas(32) double x1[readLanes], x2[readLanes], y1[readLanes], y2[readLanes];
};

// The double sum of the float lowpass's step, left to right: a0 x + a1 x1 + a0 x2 - b1 y1 - b2 y2.
inline __m128d lowpassSum(__m128d in, __m128d a0, __m128d a1, __m128d b1, __m128d b2, __m128d x1, __m128d x2,
                          __m128d y1, __m128d y2)
{
    __m128d sum = _mm_add_pd(_mm_mul_pd(a0, in), _mm_mul_pd(a1, x1));
    sum = _mm_add_pd(sum, _mm_mul_pd(a0, x2));
    sum = _mm_sub_pd(sum, _mm_mul_pd(b1, y1));
    return _mm_sub_pd(sum, _mm_mul_pd(b2, y2));
}

// Lanes 0 and 1 of the lowpass in one SSE2 register, 2 and 3 in another.
void readGroupSse2(EffectTapeEcho* const* group, int count, int frameCount)
{
    TapeReadFloats lanes(group, count);
    LowpassValues values(lanes);
    const __m128d a0Low = _mm_load_pd(values.a0), a0High = _mm_load_pd(values.a0 + 2);
    const __m128d a1Low = _mm_load_pd(values.a1), a1High = _mm_load_pd(values.a1 + 2);
    const __m128d b1Low = _mm_load_pd(values.b1), b1High = _mm_load_pd(values.b1 + 2);
    const __m128d b2Low = _mm_load_pd(values.b2), b2High = _mm_load_pd(values.b2 + 2);
    __m128d x1Low = _mm_load_pd(values.x1), x1High = _mm_load_pd(values.x1 + 2);
    __m128d x2Low = _mm_load_pd(values.x2), x2High = _mm_load_pd(values.x2 + 2);
    __m128d y1Low = _mm_load_pd(values.y1), y1High = _mm_load_pd(values.y1 + 2);
    __m128d y2Low = _mm_load_pd(values.y2), y2High = _mm_load_pd(values.y2 + 2);
    for (int j = 0; j < frameCount; j++) {
        const __m128 played = lanes.played();
        const __m128d inLow = _mm_cvtps_pd(played);
        const __m128d inHigh = _mm_cvtps_pd(_mm_movehl_ps(played, played));
        const __m128 y = _mm_movelh_ps(
            _mm_cvtpd_ps(lowpassSum(inLow, a0Low, a1Low, b1Low, b2Low, x1Low, x2Low, y1Low, y2Low)),
            _mm_cvtpd_ps(
                lowpassSum(inHigh, a0High, a1High, b1High, b2High, x1High, x2High, y1High, y2High)));
        y2Low = y1Low;
        y2High = y1High;
        y1Low = _mm_cvtps_pd(y);
        y1High = _mm_cvtps_pd(_mm_movehl_ps(y, y));
        x2Low = x1Low;
        x2High = x1High;
        x1Low = inLow;
        x1High = inHigh;
        lanes.store(y, played, j);
    }
    _mm_store_pd(values.x1, x1Low);
    _mm_store_pd(values.x1 + 2, x1High);
    _mm_store_pd(values.x2, x2Low);
    _mm_store_pd(values.x2 + 2, x2High);
    _mm_store_pd(values.y1, y1Low);
    _mm_store_pd(values.y1 + 2, y1High);
    _mm_store_pd(values.y2, y2Low);
    _mm_store_pd(values.y2 + 2, y2High);
    values.save(lanes);
    lanes.save(frameCount);
}

#if defined(__x86_64__)
// The four lanes of the lowpass in one AVX register.
__attribute__((target("avx2"))) void readGroupAvx2(EffectTapeEcho* const* group, int count, int frameCount)
{
    TapeReadFloats lanes(group, count);
    LowpassValues values(lanes);
    const __m256d a0 = _mm256_load_pd(values.a0);
    const __m256d a1 = _mm256_load_pd(values.a1);
    const __m256d b1 = _mm256_load_pd(values.b1);
    const __m256d b2 = _mm256_load_pd(values.b2);
    __m256d x1 = _mm256_load_pd(values.x1);
    __m256d x2 = _mm256_load_pd(values.x2);
    __m256d y1 = _mm256_load_pd(values.y1);
    __m256d y2 = _mm256_load_pd(values.y2);
    for (int j = 0; j < frameCount; j++) {
        const __m128 played = lanes.played();
        const __m256d in = _mm256_cvtps_pd(played);
        // The same sum with four lanes to a register.
        __m256d sum = _mm256_add_pd(_mm256_mul_pd(a0, in), _mm256_mul_pd(a1, x1));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(a0, x2));
        sum = _mm256_sub_pd(sum, _mm256_mul_pd(b1, y1));
        sum = _mm256_sub_pd(sum, _mm256_mul_pd(b2, y2));
        const __m128 y = _mm256_cvtpd_ps(sum);
        y2 = y1;
        y1 = _mm256_cvtps_pd(y);
        x2 = x1;
        x1 = in;
        lanes.store(y, played, j);
    }
    _mm256_store_pd(values.x1, x1);
    _mm256_store_pd(values.x2, x2);
    _mm256_store_pd(values.y1, y1);
    _mm256_store_pd(values.y2, y2);
    values.save(lanes);
    lanes.save(frameCount);
}
#else
void readGroupAvx2(EffectTapeEcho* const* group, int count, int frameCount) { readGroupSse2(group, count, frameCount); }
#endif

} // namespace

void readTapesSideBySide(EffectTapeEcho* const* echoes, int count, int frameCount)
{
    const bool wide = wideLanePath() == WideLanePath::Avx2;
    for (int first = 0; first < count; first += readLanes) {
        const int size = count - first < readLanes ? count - first : readLanes;
        if (wide)
            readGroupAvx2(echoes + first, size, frameCount);
        else
            readGroupSse2(echoes + first, size, frameCount);
    }
}

ORVEX_END
