#include "liborvex/voice/voice.h"

#include "liborvex/voice/oscillator.h"
#include "liborvex/policy.h"
#include "liborvex/voice/voicechainedwork.h"
#include "liborvex/voice/voicesamplesteps.h"
#include "liborvex/voice/waveformlanes.h"

#include <emmintrin.h>
#include <type_traits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

ORVEX_BEGIN

// The staged and side-by-side paths. A staged call takes each stage of up to stageLength
// samples step by step along the stage instead of sample by sample: the modulators and depths
// of every sample, then every list's sum or product, then the oscillators, the string, the
// filter section and the amplitude. Every sample must get the per-sample path's bits, and the
// voice must end the call in its state (phases, glide, envelopes, LFO values and depths, the
// string, the filters, the noise sequence): StagedRender.AgreesWithTheSampleBySampleRender
// (tests/unit/modulationtest.cpp) renders both for every kind of routing and filter section.
// Side by side, up to groupSize voices of one patch take their stages together (their
// envelopes and filter sections in lanes); each must add to the block the bits it adds alone,
// in the same order: Modulation.VoicesSideBySideAgreeWithTheSampleBySampleRender and
// Envelope.SideBySideGivesTheLevelsOfSingleUpdates. The plain copy of the engine
// (tests/plaincopy), which takes neither, checks both against the whole piece.

// The glide progress is a zero while the glide is settled, which each of the m products by
// the finite factor leaves a zero, its sign flipped by a negative factor.
void Voice::settleGlide(const CallSettings& call, int m)
{
    if ((m & 1) && __builtin_signbit(call.glideFactor))
        glideProgress = -glideProgress;
}

// The phases of m samples while every step is the oscillator's increment (no pitch list, the
// glide settled): advancePhases with the steps and the choices it makes held for the stage,
// and the phases and the glide progress in locals, not in the voice, so that each sample's
// sums do not wait on the stores of the sample before.
void Voice::phasesAtFixedSteps(const CallSettings& call, double (*phases)[stageLength], int m, bool stepped)
{
    double p0 = phase[0], p1 = phase[1], p2 = phase[2];
    const double step0 = increment[0], step1 = increment[1], step2 = increment[2];
    const bool advance0 = step0 > 0.0, advance1 = step1 > 0.0, advance2 = step2 > 0.0;
    const bool sync = call.sync;
    settleGlide(call, m);
    if (stepped)
        return;

    // Silent oscillators 2 and 3 stand still and oscillator 1 steps alone. The mix sample by
    // sample copies the still phases.
    if (firstStepsAlone(call)) {
        for (int j = 0; j < m; j++) {
            phases[0][j] = p0;
            if (advance0)
                p0 += step0;
            p0 = wrapPhase(p0);
        }
        phase[0] = p0;
        if (!call.oscillatorsAlong) {
            for (int j = 0; j < m; j++) {
                phases[1][j] = p1;
                phases[2][j] = p2;
            }
        }
        return;
    }

    int j = 0;
    if (advance0 && advance1) {
        // Oscillators 1 and 2 in the two lanes of a double vector. A sample where both phases
        // stay inside (0, 1) needs neither a wrap nor the sync; the others take the scalar steps.
        __m128d pair = _mm_set_pd(p1, p0);
        const __m128d steps = _mm_set_pd(step1, step0);
        const __m128d zero = _mm_setzero_pd();
        const __m128d one = _mm_set1_pd(1.0);
        for (; j < m; j++) {
            _mm_storel_pd(&phases[0][j], pair);
            _mm_storeh_pd(&phases[1][j], pair);
            phases[2][j] = p2;
            pair = _mm_add_pd(pair, steps);
            if (advance2)
                p2 += step2;
            p2 = wrapPhase(p2);
            if (_mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(pair, zero), _mm_cmplt_pd(pair, one))) == 3)
                continue;
            p0 = _mm_cvtsd_f64(pair);
            p1 = _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair));
            if (p0 >= 1.0 && sync)
                p1 = 0.0;
            else
                p1 = wrapPhase(p1);
            p0 = wrapPhase(p0);
            pair = _mm_set_pd(p1, p0);
        }
        p0 = _mm_cvtsd_f64(pair);
        p1 = _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair));
    }
    for (; j < m; j++) {
        phases[0][j] = p0;
        phases[1][j] = p1;
        phases[2][j] = p2;
        if (advance0)
            p0 += step0;
        if (advance1)
            p1 += step1;
        if (advance2)
            p2 += step2;
        if (p0 >= 1.0 && sync)
            p1 = 0.0;
        else
            p1 = wrapPhase(p1);
        p0 = wrapPhase(p0);
        p2 = wrapPhase(p2);
    }
    phase[0] = p0;
    phase[1] = p1;
    phase[2] = p2;
}

namespace {

// Where the first phases of up to Lanes voices start, lane by lane: each voice's phase and
// step, whether it advances (a step above 0), and the row its phases go to (if out is given).
// Lanes without a voice (from count on, or a null phase) stand at 0.5 and write into scratch.
template <int Lanes>
struct PhaseLanes {
    alignas(16) double p[Lanes];
    alignas(16) double s[Lanes];
    alignas(16) long long advance[Lanes];
    double* rows[Lanes];
    double scratch[Voice::stageLength];

    PhaseLanes(double* const* phase, const double* steps, double* const* out, int count)
    {
        for (int v = 0; v < Lanes; v++) {
            const bool voice = v < count && phase[v];
            p[v] = voice ? *phase[v] : 0.5;
            s[v] = voice ? steps[v] : 0.0;
            advance[v] = voice && steps[v] > 0.0 ? -1 : 0;
            rows[v] = voice && out ? out[v] : scratch;
        }
    }
    void end(double* const* phase, int count) const
    {
        for (int v = 0; v < count; v++)
            if (phase[v])
                *phase[v] = p[v];
    }
};

// Where the phases of a stage go: each lane's row (rows[v][j]), or, LaneMajor, the lanes of
// rows of `width` doubles from `lanes` on (lanes[j * width + v]).
struct PhaseOutput {
    double* const* rows;
    double* lanes;
    int width;
};

// The phases of `count` voices whose oscillator 1 steps alone at fixed steps, a pair of voices
// in each of `Registers` double vectors: per lane the scalar steps of phasesAtFixedSteps
// (the step where it is positive, then the wrap). A phase that stays inside (0, 2) wraps in
// its lane as wrapPhase does there (minus 1 from 1 on); a sample where a lane leaves that
// range takes wrapPhase itself in every lane. With Advancing every step is positive.
template <int Registers, bool Advancing, bool LaneMajor>
void firstPhasesInLanes(double* const* phase, const double* steps, PhaseOutput out, int count, int m)
{
    PhaseLanes<2 * Registers> lanes(phase, steps, out.rows, count);
    __m128d pair[Registers], step[Registers], advancing[Registers];
    for (int r = 0; r < Registers; r++) {
        pair[r] = _mm_load_pd(lanes.p + 2 * r);
        step[r] = _mm_load_pd(lanes.s + 2 * r);
        advancing[r] = _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes.advance + 2 * r)));
    }
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    for (int j = 0; j < m; j++) {
        __m128d next[Registers];
        __m128d inside = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (int r = 0; r < Registers; r++) {
            if constexpr (LaneMajor) {
                _mm_storeu_pd(out.lanes + j * out.width + 2 * r, pair[r]);
            } else {
                _mm_storel_pd(lanes.rows[2 * r] + j, pair[r]);
                _mm_storeh_pd(lanes.rows[2 * r + 1] + j, pair[r]);
            }
            const __m128d stepped = _mm_add_pd(pair[r], step[r]);
            next[r] = Advancing ? stepped : selectLanes(advancing[r], stepped, pair[r]);
            inside = _mm_and_pd(inside, _mm_and_pd(_mm_cmpgt_pd(next[r], zero), _mm_cmplt_pd(next[r], two)));
            pair[r] = _mm_sub_pd(next[r], _mm_and_pd(_mm_cmpge_pd(next[r], one), one));
        }
        if (__builtin_expect(_mm_movemask_pd(inside) != 3, 0)) {
            for (int r = 0; r < Registers; r++) {
                alignas(16) double wrapped[2];
                _mm_store_pd(wrapped, next[r]);
                wrapped[0] = wrapPhase(wrapped[0]);
                wrapped[1] = wrapPhase(wrapped[1]);
                pair[r] = _mm_load_pd(wrapped);
            }
        }
    }
    for (int r = 0; r < Registers; r++)
        _mm_store_pd(lanes.p + 2 * r, pair[r]);
    lanes.end(phase, count);
}

#if defined(__x86_64__)
// The same in AVX2 registers of four doubles, the comparisons quiet (a NaN compares false, as
// in the SSE2 lanes). Unaligned loads and stores only, as not every system's stack keeps
// 32-byte alignment.
template <int Registers, bool Advancing, bool LaneMajor>
__attribute__((target("avx2"))) void firstPhasesInLanesAvx2(double* const* phase, const double* steps,
                                                             PhaseOutput out, int count, int m)
{
    PhaseLanes<4 * Registers> lanes(phase, steps, out.rows, count);
    __m256d pair[Registers], step[Registers], advancing[Registers];
    for (int r = 0; r < Registers; r++) {
        pair[r] = _mm256_loadu_pd(lanes.p + 4 * r);
        step[r] = _mm256_loadu_pd(lanes.s + 4 * r);
        advancing[r] = _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.advance + 4 * r)));
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    for (int j = 0; j < m; j++) {
        __m256d next[Registers];
        __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        for (int r = 0; r < Registers; r++) {
            if constexpr (LaneMajor) {
                _mm256_storeu_pd(out.lanes + j * out.width + 4 * r, pair[r]);
            } else {
                const __m128d low = _mm256_castpd256_pd128(pair[r]);
                const __m128d high = _mm256_extractf128_pd(pair[r], 1);
                _mm_storel_pd(lanes.rows[4 * r] + j, low);
                _mm_storeh_pd(lanes.rows[4 * r + 1] + j, low);
                _mm_storel_pd(lanes.rows[4 * r + 2] + j, high);
                _mm_storeh_pd(lanes.rows[4 * r + 3] + j, high);
            }
            const __m256d stepped = _mm256_add_pd(pair[r], step[r]);
            next[r] = Advancing ? stepped : _mm256_blendv_pd(pair[r], stepped, advancing[r]);
            inside = _mm256_and_pd(inside, _mm256_and_pd(_mm256_cmp_pd(next[r], zero, _CMP_GT_OQ),
                                                         _mm256_cmp_pd(next[r], two, _CMP_LT_OQ)));
            pair[r] = _mm256_sub_pd(next[r], _mm256_and_pd(_mm256_cmp_pd(next[r], one, _CMP_GE_OQ), one));
        }
        if (__builtin_expect(_mm256_movemask_pd(inside) != 0xF, 0)) {
            for (int r = 0; r < Registers; r++) {
                double wrapped[4];
                _mm256_storeu_pd(wrapped, next[r]);
                for (double& x : wrapped)
                    x = wrapPhase(x);
                pair[r] = _mm256_loadu_pd(wrapped);
            }
        }
    }
    for (int r = 0; r < Registers; r++)
        _mm256_storeu_pd(lanes.p + 4 * r, pair[r]);
    lanes.end(phase, count);
}
#endif

// firstPhasesInLanes with the registers that count voices take: with AVX2 sixteen voices at a
// time, four registers whose chains hide each other's latency, else eight in four SSE2
// registers (more would not stay in the registers). Returns how many it took.
template <bool Advancing, bool LaneMajor = false>
int firstPhasesInLanesOf(double* const* phase, const double* steps, PhaseOutput out, int count, int m)
{
#if defined(__x86_64__)
    if (wideLanePath() == WideLanePath::Avx2) {
        switch ((count + 3) / 4) {
        case 1:
            firstPhasesInLanesAvx2<1, Advancing, LaneMajor>(phase, steps, out, count, m);
            return count;
        case 2:
            firstPhasesInLanesAvx2<2, Advancing, LaneMajor>(phase, steps, out, count, m);
            return count;
        case 3:
            firstPhasesInLanesAvx2<3, Advancing, LaneMajor>(phase, steps, out, count, m);
            return count;
        default:
            firstPhasesInLanesAvx2<4, Advancing, LaneMajor>(phase, steps, out, count > 16 ? 16 : count, m);
            return count > 16 ? 16 : count;
        }
    }
#endif
    switch ((count + 1) / 2) {
    case 1:
        firstPhasesInLanes<1, Advancing, LaneMajor>(phase, steps, out, count, m);
        return count;
    case 2:
        firstPhasesInLanes<2, Advancing, LaneMajor>(phase, steps, out, count, m);
        return count;
    case 3:
        firstPhasesInLanes<3, Advancing, LaneMajor>(phase, steps, out, count, m);
        return count;
    default:
        firstPhasesInLanes<4, Advancing, LaneMajor>(phase, steps, out, count > 8 ? 8 : count, m);
        return count > 8 ? 8 : count;
    }
}

// Two voices' oscillator 1 at the phases p, waveform Code at the fixed shape (in the two low
// lanes of shapes), into the two low lanes: the lanes of waveformsAlong, or with Unwarped and
// every phase in [0, 1) (inCycle) those of unwarpedWaveformsAlong. A sine pair outside the
// series' range takes waveformOf.
template <int Code, bool Unwarped>
inline __m128 firstWavePair(__m128d p, __m128 shapes, bool inCycle, Random& noise)
{
    if constexpr (Unwarped) {
        if (inCycle)
            return warpedWaveform<Code, __m128>(p);
    }
    __m128 y;
    if (WaveformLanes::pair<Code>(p, shapes, y))
        return y;
    alignas(16) double phases[2];
    _mm_store_pd(phases, p);
    const float shape = _mm_cvtss_f32(shapes);
    return _mm_setr_ps(waveformOf<Code>(phases[0], shape, noise), waveformOf<Code>(phases[1], shape, noise), 0.0f,
                       0.0f);
}

inline bool pairInCycle(__m128d p)
{
    return _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(p, _mm_setzero_pd()), _mm_cmplt_pd(p, _mm_set1_pd(1.0)))) == 3;
}

// The mix of up to 2 x Registers voices (Registers even) whose oscillator 1 steps alone and is
// all they sound, into their columns of the filter section's input lanes (lanes[j * width]
// is sample j of the first): per lane the operations of phasesAtFixedSteps and of
// oscillatorAlong and mixStage for such a voice, the waveform at the phase before each step,
// then level x wave, then times the oscillator gain. The steps as in firstPhasesInLanes.
// lastWaves: each voice's wave at the stage's last sample. Bounded: every phase starts in
// [0, 1) and every step is in (0, 1), so every sum of the two is in (0, 2) and every phase
// stays in [0, 1): the lanes never leave the range they wrap in themselves.
template <int Code, int Registers, bool Advancing, bool Unwarped, bool Bounded>
void firstWavesInLanes(double* const* phase, const double* steps, float* lanes, float* lastWaves, int count, int m,
                       float shape, float level, float gain, Random& noise)
{
    static_assert(Registers % 2 == 0, "four lanes at a time");
    PhaseLanes<2 * Registers> start(phase, steps, nullptr, count);
    __m128d pair[Registers], step[Registers], advancing[Registers];
    bool inCycle = true;
    for (int r = 0; r < Registers; r++) {
        pair[r] = _mm_load_pd(start.p + 2 * r);
        step[r] = _mm_load_pd(start.s + 2 * r);
        advancing[r] = _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(start.advance + 2 * r)));
        inCycle = inCycle && pairInCycle(pair[r]);
    }
    const __m128 shapes = _mm_set1_ps(shape);
    const __m128 levels = _mm_set1_ps(level);
    const __m128 gains = _mm_set1_ps(gain);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    __m128 wave[Registers] = {};
    for (int j = 0; j < m; j++) {
        for (int r = 0; r < Registers; r++)
            wave[r] = firstWavePair<Code, Unwarped>(pair[r], shapes, inCycle, noise);
        for (int r = 0; r < Registers; r += 2)
            _mm_store_ps(lanes + j * wideLaneCount + 2 * r,
                         _mm_mul_ps(_mm_mul_ps(levels, _mm_movelh_ps(wave[r], wave[r + 1])), gains));
        __m128d next[Registers];
        __m128d inside = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (int r = 0; r < Registers; r++) {
            const __m128d stepped = _mm_add_pd(pair[r], step[r]);
            next[r] = Advancing ? stepped : selectLanes(advancing[r], stepped, pair[r]);
            if (!Bounded)
                inside = _mm_and_pd(inside, _mm_and_pd(_mm_cmpgt_pd(next[r], zero), _mm_cmplt_pd(next[r], two)));
            pair[r] = _mm_sub_pd(next[r], _mm_and_pd(_mm_cmpge_pd(next[r], one), one));
        }
        if (!Bounded && __builtin_expect(_mm_movemask_pd(inside) != 3, 0)) {
            inCycle = true;
            for (int r = 0; r < Registers; r++) {
                alignas(16) double wrapped[2];
                _mm_store_pd(wrapped, next[r]);
                wrapped[0] = wrapPhase(wrapped[0]);
                wrapped[1] = wrapPhase(wrapped[1]);
                pair[r] = _mm_load_pd(wrapped);
                inCycle = inCycle && pairInCycle(pair[r]);
            }
        }
    }
    for (int r = 0; r < Registers; r++)
        _mm_store_pd(start.p + 2 * r, pair[r]);
    start.end(phase, count);
    alignas(16) float last[2 * Registers];
    for (int r = 0; r < Registers; r += 2)
        _mm_store_ps(last + 2 * r, _mm_movelh_ps(wave[r], wave[r + 1]));
    for (int v = 0; v < count; v++)
        lastWaves[v] = last[v];
}

#if defined(__x86_64__)
// Warped waveform Code at four warped phases w: the operations of warpedWaveform in an AVX2
// register of four doubles, the comparison quiet (a NaN compares false, as in the SSE2 lanes),
// the four floats in an SSE register.
template <int Code>
__attribute__((target("avx2"))) inline __m128 warpedWavesAvx2(__m256d w)
{
    const __m256d half = _mm256_set1_pd(0.5);
    if constexpr (Code == waveSaw) {
        return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(w, _mm256_set1_pd(2.0)), _mm256_set1_pd(1.0)));
    } else {
        const __m256d rising = _mm256_cmp_pd(w, half, _CMP_LT_OQ);
        const __m128 mask = _mm_shuffle_ps(_mm_castpd_ps(_mm256_castpd256_pd128(rising)),
                                           _mm_castpd_ps(_mm256_extractf128_pd(rising, 1)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 one = _mm_set1_ps(1.0f);
        if constexpr (Code == waveSquare) {
            return selectLanes(mask, one, _mm_set1_ps(-1.0f));
        } else {
            static_assert(Code == waveTriangle, "not a warped waveform");
            const __m256d four = _mm256_set1_pd(4.0);
            return selectLanes(mask, _mm_sub_ps(one, _mm256_cvtpd_ps(_mm256_mul_pd(w, four))),
                               _mm_sub_ps(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(w, half), four)), one));
        }
    }
}

// Four phases warped by their shapes: the operations of warpedPhase in each lane of an AVX2
// register of four doubles (the split s = shape x 0.5 + 0.5 in float; the phase itself where s
// is 0.5 and the phase in [0, 1); else the quotient of its side of the split, one division
// for both sides), the comparisons quiet (a NaN compares false, as in the SSE2 lanes).
__attribute__((target("avx2"))) inline __m256d warpedPhasesAvx2(__m256d p, __m128 shapes)
{
    const __m128 halfFloat = _mm_set1_ps(0.5f);
    const __m256d split = _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(shapes, halfFloat), halfFloat));
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d inCycle =
        _mm256_and_pd(_mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd(p, one, _CMP_LT_OQ));
    const __m256d itself = _mm256_and_pd(_mm256_cmp_pd(split, half, _CMP_EQ_OQ), inCycle);
    if (_mm256_movemask_pd(itself) == 0xF)
        return p;
    const __m256d first = _mm256_cmp_pd(split, p, _CMP_GT_OQ);
    const __m256d numerator = _mm256_blendv_pd(_mm256_sub_pd(p, split), p, first);
    const __m256d denominator = _mm256_blendv_pd(_mm256_sub_pd(one, split), split, first);
    const __m256d scaled = _mm256_mul_pd(_mm256_div_pd(numerator, denominator), half);
    return _mm256_blendv_pd(_mm256_blendv_pd(_mm256_add_pd(scaled, half), scaled, first), p, itself);
}

// waveformsAlong for a warped waveform, four samples at a time in AVX2.
template <int Code>
__attribute__((target("avx2"))) void warpedWavesAlongAvx2(const double* p, const float* shapes, float* out, int m)
{
    int j = 0;
    for (; j + 4 <= m; j += 4)
        _mm_storeu_ps(out + j,
                      warpedWavesAvx2<Code>(warpedPhasesAvx2(_mm256_loadu_pd(p + j), _mm_loadu_ps(shapes + j))));
    for (; j < m; j++)
        out[j] = shapedWaveform<Code>(p[j], shapes[j]);
}

__attribute__((target("avx2"))) inline bool quadInCycle(__m256d p)
{
    const __m256d atLeastZero = _mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_GE_OQ);
    return _mm256_movemask_pd(_mm256_and_pd(atLeastZero, _mm256_cmp_pd(p, _mm256_set1_pd(1.0), _CMP_LT_OQ))) == 0xF;
}

// firstWavesInLanes for a warped waveform at a shape that leaves the phases unwarped, in
// Registers AVX2 registers of four doubles, four voices to each: while every phase is in
// [0, 1) the waveform of warpedWavesAvx2, else each half through firstWavePair. The steps as
// in firstPhasesInLanesAvx2. Unaligned loads and stores of the doubles only, as not every
// system's stack keeps 32-byte alignment.
template <int Code, int Registers, bool Advancing, bool Bounded>
__attribute__((target("avx2"))) void unwarpedWavesInLanesAvx2(double* const* phase, const double* steps, float* lanes,
                                                               float* lastWaves, int count, int m, float shape,
                                                               float level, float gain, Random& noise)
{
    PhaseLanes<4 * Registers> start(phase, steps, nullptr, count);
    __m256d quad[Registers], step[Registers], advancing[Registers];
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    bool inCycle = true;
    for (int r = 0; r < Registers; r++) {
        quad[r] = _mm256_loadu_pd(start.p + 4 * r);
        step[r] = _mm256_loadu_pd(start.s + 4 * r);
        advancing[r] = _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(start.advance + 4 * r)));
        inCycle = inCycle && quadInCycle(quad[r]);
    }
    const __m128 shapes = _mm_set1_ps(shape);
    const __m128 levels = _mm_set1_ps(level);
    const __m128 gains = _mm_set1_ps(gain);
    __m128 wave[Registers] = {};
    for (int j = 0; j < m; j++) {
        for (int r = 0; r < Registers; r++) {
            if (Bounded || __builtin_expect(inCycle, 1)) {
                wave[r] = warpedWavesAvx2<Code>(quad[r]);
            } else {
                const __m128 low = firstWavePair<Code, false>(_mm256_castpd256_pd128(quad[r]), shapes, false, noise);
                const __m128 high = firstWavePair<Code, false>(_mm256_extractf128_pd(quad[r], 1), shapes, false, noise);
                wave[r] = _mm_movelh_ps(low, high);
            }
            _mm_store_ps(lanes + j * wideLaneCount + 4 * r, _mm_mul_ps(_mm_mul_ps(levels, wave[r]), gains));
        }
        __m256d next[Registers];
        __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        for (int r = 0; r < Registers; r++) {
            const __m256d stepped = _mm256_add_pd(quad[r], step[r]);
            next[r] = Advancing ? stepped : _mm256_blendv_pd(quad[r], stepped, advancing[r]);
            if (!Bounded)
                inside = _mm256_and_pd(inside, _mm256_and_pd(_mm256_cmp_pd(next[r], zero, _CMP_GT_OQ),
                                                             _mm256_cmp_pd(next[r], two, _CMP_LT_OQ)));
            quad[r] = _mm256_sub_pd(next[r], _mm256_and_pd(_mm256_cmp_pd(next[r], one, _CMP_GE_OQ), one));
        }
        if (!Bounded && __builtin_expect(_mm256_movemask_pd(inside) != 0xF, 0)) {
            inCycle = true;
            for (int r = 0; r < Registers; r++) {
                double wrapped[4];
                _mm256_storeu_pd(wrapped, next[r]);
                for (double& x : wrapped)
                    x = wrapPhase(x);
                quad[r] = _mm256_loadu_pd(wrapped);
                inCycle = inCycle && quadInCycle(quad[r]);
            }
        }
    }
    for (int r = 0; r < Registers; r++)
        _mm256_storeu_pd(start.p + 4 * r, quad[r]);
    start.end(phase, count);
    float last[4 * Registers];
    for (int r = 0; r < Registers; r++)
        _mm_storeu_ps(last + 4 * r, wave[r]);
    for (int v = 0; v < count; v++)
        lastWaves[v] = last[v];
}
#endif

// A number of registers as a type, for a lambda that takes it as a compile-time number.
template <int Count>
struct RegisterCount {
    static constexpr int count = Count;
};

// firstWavesInLanes for `count` voices with the registers they take; returns how many it
// took. With AVX2, a warped waveform at a shape that leaves the phases unwarped takes sixteen
// voices at a time in four registers of four doubles; else four voices take two SSE2
// registers and eight four (more would not stay in the registers).
template <int Code, bool Advancing, bool Unwarped, bool Bounded>
int firstWavesInLanesOf(double* const* phase, const double* steps, float* lanes, float* lastWaves, int count, int m,
                        float shape, float level, float gain, Random& noise)
{
#if defined(__x86_64__)
    if constexpr (Unwarped) {
        if (wideLanePath() == WideLanePath::Avx2) {
            const auto avx2 = [&](auto registers) {
                constexpr int r = decltype(registers)::count;
                unwarpedWavesInLanesAvx2<Code, r, Advancing, Bounded>(phase, steps, lanes, lastWaves, count, m, shape,
                                                                      level, gain, noise);
            };
            count = count > 16 ? 16 : count;
            switch ((count + 3) / 4) {
            case 1:
                avx2(RegisterCount<1>{});
                break;
            case 2:
                avx2(RegisterCount<2>{});
                break;
            case 3:
                avx2(RegisterCount<3>{});
                break;
            default:
                avx2(RegisterCount<4>{});
                break;
            }
            return count;
        }
    }
#endif
    if (count <= 4) {
        firstWavesInLanes<Code, 2, Advancing, Unwarped, Bounded>(phase, steps, lanes, lastWaves, count, m, shape, level,
                                                                 gain, noise);
        return count;
    }
    count = count > 8 ? 8 : count;
    firstWavesInLanes<Code, 4, Advancing, Unwarped, Bounded>(phase, steps, lanes, lastWaves, count, m, shape, level,
                                                             gain, noise);
    return count;
}

} // namespace

// level x silentSine's sign (or sine) at each of m phases for a fixed shape, each term set
// into mix (first) or added to it. With a shape that leaves the phases unwarped, four samples
// at a time: where all four phases are in [0, 1) and their angles decide their signs, level x
// each sign; the others sample by sample.
inline void silentSinesAlong(const double* p, float shape, float level, float* mix, bool first, int m)
{
    const auto scalar = [&](int j) {
        const float angle = sineAngle(warpedPhase(p[j], shape));
        const float sign = sineSign(angle);
        const float term = level * (sign != 0.0f ? sign : fsin(angle));
        mix[j] = first ? term : mix[j] + term;
    };
    int j = 0;
    if (unwarped(shape)) {
        const __m128d zero = _mm_setzero_pd();
        const __m128d one = _mm_set1_pd(1.0);
        const __m128 twoPi = _mm_set1_ps(6.2831854820251465f);
        const __m128 pi = _mm_set1_ps(3.1415927f);
        const __m128 cycleEnd = _mm_set1_ps(6.2831855f);
        const __m128 levels = _mm_set1_ps(level);
        for (; j + 4 <= m; j += 4) {
            const __m128d a = _mm_loadu_pd(p + j);
            const __m128d b = _mm_loadu_pd(p + j + 2);
            const __m128d inCycle = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(a, zero), _mm_cmplt_pd(a, one)),
                                               _mm_and_pd(_mm_cmpge_pd(b, zero), _mm_cmplt_pd(b, one)));
            const __m128 angle = _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b)), twoPi);
            const __m128 rising = _mm_and_ps(_mm_cmpgt_ps(angle, _mm_setzero_ps()), _mm_cmplt_ps(angle, pi));
            const __m128 falling = _mm_and_ps(_mm_cmpge_ps(angle, pi), _mm_cmplt_ps(angle, cycleEnd));
            if (_mm_movemask_pd(inCycle) != 3 || _mm_movemask_ps(_mm_or_ps(rising, falling)) != 0xF) {
                for (int i = j; i < j + 4; i++)
                    scalar(i);
                continue;
            }
            const __m128 term = _mm_mul_ps(levels, selectLanes(rising, _mm_set1_ps(1.0f), _mm_set1_ps(-1.0f)));
            _mm_storeu_ps(mix + j, first ? term : _mm_add_ps(_mm_loadu_ps(mix + j), term));
        }
    }
    for (; j < m; j++)
        scalar(j);
}

// The lists of the staged render, as the sums and products computed ahead for one sample.
struct Voice::StagedLists {
    const float (*values)[Voice::stageLength]; // per list, the sum (from its start) or product of each sample
    unsigned routedLists;                      // the lists that have entries
    int j;                                     // the sample within the stage
    bool has(int target) const { return (routedLists >> target) & 1u; }
    // The start is the one the stage summed from.
    float sum(int target, float) const { return values[target][j]; }
    float product(int target) const { return values[target][j]; }
    const float* stage(int target) const { return has(target) ? values[target] : nullptr; }
    FilterLists filterLists() const
    {
        return {stage(ModulationTarget::Filter1Cutoff), stage(ModulationTarget::Filter1Resonance),
                stage(ModulationTarget::Filter2Cutoff), stage(ModulationTarget::Filter2Resonance)};
    }
};

namespace {

// How each list is combined ahead: from which start it is summed, or multiplied from 1.
enum class Combination { Sum, Product };

Combination combinationOf(int target)
{
    switch (target) {
    case ModulationTarget::Osc1Amplitude:
    case ModulationTarget::Osc2Amplitude:
    case ModulationTarget::Osc3Amplitude:
    case ModulationTarget::StringAmplitude:
        return Combination::Product;
    default:
        return Combination::Sum;
    }
}

} // namespace

// The values of the modulation sources at each sample of the stage, as the sources' members
// held them after the sample's modulator and depth steps.
struct Voice::StageSources {
    float envelope[envelopeCount][stageLength];
    const float* lfo[lfoCount]; // lfoValues of the call where it is read, else lfoStore
    float lfoStore[lfoCount][stageLength];
    float depth[depthValueCount][stageLength];
};

inline const float* Voice::stagedSource(const float* source, const StageSources& sources) const
{
    for (int e = 0; e < envelopeCount; e++)
        if (source == &envelopes[e].level)
            return sources.envelope[e];
    for (int k = 0; k < lfoCount; k++)
        if (source == &lfoValue[k])
            return sources.lfo[k];
    return nullptr; // an oscillator: such voices never render staged
}

inline const float* Voice::stagedDepth(const float* depth, const StageSources& sources) const
{
    for (int m = 0; m < depthValueCount; m++)
        if (depth == &modulatedModulationDepth[m])
            return sources.depth[m];
    return nullptr; // a patch depth, the same for the whole call
}

// Oscillator k along the m samples of a stage at the phases p, its term set into mix (k = 0)
// or added to it: per sample the operations of oscillatorTerm, the waveform chosen once. But
// for noise, the waveform runs along the stage first (two samples at a time in lanes, a warped
// one four at a time in AVX2 where the wide lanes take it), then the gain list, the level and
// the mix, four samples at a time.
void Voice::oscillatorAlong(int k, const CallSettings& call, StagedLists sample, const double* p, float* mix, int m)
{
    const float level = call.oscillatorLevel[k];
    const float shape = call.oscillatorShape[k];
    const int code = call.oscillatorWaveform[k];
    const bool first = k == 0;
    if (call.onlySineSign[k]) {
        if (!routed(ModulationTarget::Osc1Shape + k)) {
            silentSinesAlong(p, shape, level, mix, first, m);
            return;
        }
        for (int j = 0; j < m; j++) {
            sample.j = j;
            const float term = silentSine(k, level, shape, sample, p[j]);
            mix[j] = first ? term : mix[j] + term;
        }
        return;
    }
    if (!inLanes(code)) {
        withWaveform(code, [&](auto tag) {
            for (int j = 0; j < m; j++) {
                sample.j = j;
                const float term = level * oscillatorOf<decltype(tag)::code>(k, shape, sample, p[j]);
                mix[j] = first ? term : mix[j] + term;
            }
        });
        return;
    }

    // The shape of each sample: the patch shape plus the shape list's sum, as routedShape.
    // A warped waveform whose fixed shape leaves the phases unwarped needs no row.
    float fixedShapes[stageLength];
    const float* shapes = sample.values[ModulationTarget::Osc1Shape + k];
    const bool shapeRouted = routed(ModulationTarget::Osc1Shape + k);
    const bool fixedUnwarped = isWarped(code) && !shapeRouted && unwarped(shape);
    if (!shapeRouted && !fixedUnwarped) {
        for (int j = 0; j < m; j++)
            fixedShapes[j] = shape;
        shapes = fixedShapes;
    }
    float wave[stageLength];
    withWaveform(code, [&](auto tag) {
        constexpr int c = decltype(tag)::code;
        if constexpr (isWarped(c)) {
            if (fixedUnwarped) {
                unwarpedWaveformsAlong<c>(p, shape, wave, m, *noise);
                return;
            }
#if defined(__x86_64__)
            if (wideLanePath() == WideLanePath::Avx2) {
                warpedWavesAlongAvx2<c>(p, shapes, wave, m);
                return;
            }
#endif
        }
        waveformsAlong<c>(p, shapes, wave, m, *noise);
    });
    const int gainList = ModulationTarget::Osc1Amplitude + k;
    if (routed(gainList)) {
        const float* gains = sample.values[gainList];
        for (int j = 0; j < m; j++)
            wave[j] = wave[j] * gains[j];
    }
    oscOutput[k] = wave[m - 1];
    if (first) {
        for (int j = 0; j < m; j++)
            mix[j] = level * wave[j];
    } else {
        for (int j = 0; j < m; j++)
            mix[j] = mix[j] + level * wave[j];
    }
}

// The mix of the m samples of a stage that the filter section takes: the phase of every sample
// first (pitch factors, glide, sync: they read only the lists), then each oscillator along the
// stage, then the string. With two noise oscillators, whose draws must alternate, the
// oscillators run sample by sample.
void Voice::mixStage(const CallSettings& call, const StagedLists& lists, int m, float* mix,
                     double (*phases)[stageLength], bool stepped)
{
    StagedLists sample = lists;
    if (!call.pitchRouted && call.glideSettled) {
        phasesAtFixedSteps(call, phases, m, stepped);
    } else {
        double p[oscillatorCount] = {phase[0], phase[1], phase[2]};
        double progress = glideProgress;
        for (int j = 0; j < m; j++) {
            sample.j = j;
            for (int k = 0; k < oscillatorCount; k++)
                phases[k][j] = p[k];
            double pitchFactor[oscillatorCount];
            pitchFactors(pitchFactor, call, sample);
            advancePhasesOf(p, progress, pitchFactor, call);
        }
        for (int k = 0; k < oscillatorCount; k++)
            phase[k] = p[k];
        glideProgress = progress;
    }

    if (call.oscillatorsAlong) {
        oscillatorAlong(0, call, lists, phases[0], mix, m);
        for (int k = 1; k < oscillatorCount; k++)
            if (call.oscillatorWaveform[k] != 0)
                oscillatorAlong(k, call, lists, phases[k], mix, m);
        for (int j = 0; j < m; j++)
            mix[j] = mix[j] * call.oscillatorGain;
    } else {
        for (int j = 0; j < m; j++) {
            sample.j = j;
            const double p[oscillatorCount] = {phases[0][j], phases[1][j], phases[2][j]};
            mix[j] = oscillatorMix(call, sample, p);
        }
    }

    // The string advances only while it has a level: addString along the stage.
    const float stringLevel = patch->stringLevel;
    if (stringLevel > 0.0f) {
        float strings[stageLength];
        string.ticks(strings, m);
        for (int j = 0; j < m; j++)
            strings[j] = strings[j] * call.stringGain * stringLevel;
        if (routed(ModulationTarget::StringAmplitude)) {
            const float* gains = lists.values[ModulationTarget::StringAmplitude];
            for (int j = 0; j < m; j++)
                strings[j] = strings[j] * gains[j];
        }
        for (int j = 0; j < m; j++)
            mix[j] = mix[j] + strings[j];
    }
}

// The filtered samples of a stage through the amplitude, times the output gain, added to out:
// applyAmplitude along the stage, the amplitude left at its last sample's.
void Voice::addStage(const CallSettings& call, const StagedLists& lists, const float* filtered, int m, float* out)
{
    // The sound goes to a block of the stage's own first, which no state of the voice can
    // share memory with.
    float sound[stageLength];
    const float gain = call.outputGain;
    if (routed(ModulationTarget::Amplitude)) {
        const float* amplitudes = lists.values[ModulationTarget::Amplitude];
        for (int j = 0; j < m; j++)
            sound[j] = gain * (filtered[j] * amplitudes[j]);
        amplitude = amplitudes[m - 1];
    } else {
        for (int j = 0; j < m; j++)
            sound[j] = gain * filtered[j];
        amplitude = 0.0f;
    }
    for (int j = 0; j < m; j++)
        out[j] = out[j] + sound[j];
}

// The depth steps of the m samples of a stage, after recordModulators has recorded their
// sources: sample by sample, the depth values in their order, each from the recorded sources
// of its sample and the depth values the step would read: those computed before it at the
// same sample, and for itself and those after it the previous sample's. Where no list reads
// a depth value of its own or a later one, no sample waits on the sample before, and each
// depth value runs along the stage in turn, entry by entry.
void Voice::recordDepths(StageSources& sources, int m)
{
    // Per entry of each depth list: its source's record, and its depth, a patch value or the
    // depth value it reads (-1 for a patch value).
    const float* entrySource[depthValueCount][maxStagedEntries];
    float fixedDepth[depthValueCount][maxStagedEntries];
    int depthValue[depthValueCount][maxStagedEntries];
    bool alongStage = true;
    for (int i = 0; i < depthValueCount; i++) {
        const RoutingList& list = routing[ModulationTarget::Depth0 + i];
        for (int e = 0; e < list.Size(); e++) {
            entrySource[i][e] = stagedSource(list[e].source, sources);
            const long d = list[e].depth - modulatedModulationDepth;
            depthValue[i][e] = d >= 0 && d < depthValueCount ? static_cast<int>(d) : -1;
            fixedDepth[i][e] = *list[e].depth;
            alongStage = alongStage && depthValue[i][e] < i;
        }
    }
    if (alongStage) {
        for (int i = 0; i < depthValueCount; i++) {
            float* values = sources.depth[i];
            for (int j = 0; j < m; j++)
                values[j] = 1.0f;
            const int entries = routing[ModulationTarget::Depth0 + i].Size();
            for (int e = 0; e < entries; e++) {
                const float* source = entrySource[i][e];
                const int d = depthValue[i][e];
                if (d >= 0) {
                    const float* depth = sources.depth[d];
                    for (int j = 0; j < m; j++)
                        values[j] = values[j] * (source[j] * depth[j]);
                } else {
                    const float depth = fixedDepth[i][e];
                    for (int j = 0; j < m; j++)
                        values[j] = values[j] * (source[j] * depth);
                }
            }
            modulatedModulationDepth[i] = values[m - 1];
        }
        return;
    }
    for (int j = 0; j < m; j++) {
        for (int i = 0; i < depthValueCount; i++) {
            const int target = ModulationTarget::Depth0 + i;
            if (!routed(target)) {
                sources.depth[i][j] = 1.0f;
                continue;
            }
            float product = 1.0f;
            for (int e = 0; e < routing[target].Size(); e++) {
                const int d = depthValue[i][e];
                float depth = fixedDepth[i][e];
                if (d >= 0)
                    depth = d < i ? sources.depth[d][j] : j > 0 ? sources.depth[d][j - 1] : modulatedModulationDepth[d];
                product = product * (entrySource[i][e][j] * depth);
            }
            sources.depth[i][j] = product;
        }
    }
    for (int i = 0; i < depthValueCount; i++)
        modulatedModulationDepth[i] = sources.depth[i][m - 1];
}

// What stays the same for the whole call: the levels of the envelopes that do not run, the LFO
// values the voice does not use, and the depth values (which the depth steps, where they run,
// overwrite), for the `length` samples a stage of the call takes at most.
void Voice::holdSettledSources(const CallSettings& call, StageSources& sources, int length)
{
    for (int e = 0; e < envelopeCount; e++)
        if (!((call.runningEnvelopes >> e) & 1u))
            for (int j = 0; j < length; j++)
                sources.envelope[e][j] = envelopes[e].level;
    for (int k = 0; k < lfoCount; k++)
        if (call.lfoStep[k] != CallSettings::LfoStep::Read)
            for (int j = 0; j < length; j++)
                sources.lfoStore[k][j] = lfoValue[k];
    for (int i = 0; i < depthValueCount; i++)
        for (int j = 0; j < length; j++)
            sources.depth[i][j] = modulatedModulationDepth[i];
}

// The LFO steps of samples first..first+m-1 (the envelopes, which depend on nothing else, have
// run their m steps in one go already): the LFO values are read where they are. The members
// end as the sample-by-sample steps leave them.
void Voice::recordModulators(const CallSettings& call, StageSources& sources, int first, int m)
{
    for (int k = 0; k < lfoCount; k++) {
        if (call.lfoStep[k] == CallSettings::LfoStep::Read) {
            sources.lfo[k] = call.lfoValues[k] + first;
            lfoValue[k] = sources.lfo[k][m - 1];
        } else {
            sources.lfo[k] = sources.lfoStore[k];
        }
    }
}

namespace {

// One entry's term, source x depth, at each of m samples, added to (Sum) or multiplied into
// the values, or, for the first entry (First), into base (the list's start, or 1).
template <Combination C, bool First>
inline void combineTerms(float* values, float base, const float* source, const float* depth, float fixedDepth, int m)
{
    const auto combine = [&](int j, float term) {
        const float previous = First ? base : values[j];
        values[j] = C == Combination::Sum ? previous + term : previous * term;
    };
    if (depth) {
        for (int j = 0; j < m; j++)
            combine(j, source[j] * depth[j]);
    } else {
        for (int j = 0; j < m; j++)
            combine(j, source[j] * fixedDepth);
    }
}

// start + source x depth terms (or the product of the terms from 1) at each of m samples, term
// by term in list order: per sample the operations of routingSum and routingProduct.
template <Combination C>
void combineList(float* values, const RoutingList& list, float start, int m, const float* const* sources,
                 const float* const* depths)
{
    const float base = C == Combination::Sum ? start : 1.0f;
    if (list.Size() == 0) {
        for (int j = 0; j < m; j++)
            values[j] = base;
        return;
    }
    combineTerms<C, true>(values, base, sources[0], depths[0], *list[0].depth, m);
    for (int e = 1; e < list.Size(); e++)
        combineTerms<C, false>(values, base, sources[e], depths[e], *list[e].depth, m);
}

} // namespace

// What a voice keeps through a stage of the staged render.
struct Voice::StageWork {
    StageSources sources;
    float values[modulationListCount][stageLength];
    double phases[oscillatorCount][stageLength];
    float mix[stageLength];
};

struct VoiceGroupWork {
    Voice::StageWork voices[Voice::groupSize];
    VoiceFilter::StageLanes filters;
    alignas(16) WideLanes envelopes; // the envelopes' levels in lanes
    ChainedStageWork chained;        // a voice that renders chained, alone
    alignas(16) WideLanes shapes;    // an oscillator's routed shapes in lanes
    // The phases of the sounding oscillators in lanes, oscillator by oscillator.
    alignas(16) double phases[Voice::stageLength * oscillatorCount * Voice::groupSize];
};

VoiceGroupWork* newVoiceGroupWork() { return plainPaths ? nullptr : new VoiceGroupWork(); }

ChainedStageWork& chainedWorkOf(VoiceGroupWork& work) { return work.chained; }

void deleteVoiceGroupWork(VoiceGroupWork* work) { delete work; }

// The sums and products of the lists the sound steps read, for the m samples of a stage from
// sample `first` of the call, after the modulator and depth steps of those samples.
void Voice::prepareStage(const CallSettings& call, StageWork& work, unsigned soundLists, int first, int m)
{
    recordModulators(call, work.sources, first, m);
    if (call.computeDepths)
        recordDepths(work.sources, m);
    for (unsigned pending = soundLists; pending != 0; pending &= pending - 1) {
        const int target = __builtin_ctz(pending);
        const RoutingList& list = routing[target];
        const float* entrySources[maxStagedEntries];
        const float* entryDepths[maxStagedEntries];
        for (int e = 0; e < list.Size(); e++) {
            entrySources[e] = stagedSource(list[e].source, work.sources);
            entryDepths[e] = stagedDepth(list[e].depth, work.sources);
        }
        float start = 0.0f;
        if (target >= ModulationTarget::Osc1Shape && target <= ModulationTarget::Osc3Shape)
            start = call.oscillatorShape[target - ModulationTarget::Osc1Shape];
        if (combinationOf(target) == Combination::Sum)
            combineList<Combination::Sum>(work.values[target], list, start, m, entrySources, entryDepths);
        else
            combineList<Combination::Product>(work.values[target], list, start, m, entrySources, entryDepths);
    }
}

// The phases of a stage for the group's voices whose oscillators step at fixed steps (no pitch
// list, the glide settled) and each on its own (no sync, or oscillator 2 silent), side by
// side: every sounding oscillator's, and oscillator 1's always (the phases of a silent one
// stand, as nothing reads them). Returns which voices it took (a bit each), none when fewer
// than two phases can step together.
unsigned Voice::phasesSideBySide(Voice* const* group, const CallSettings* calls, int size, StageWork* work, int m)
{
    double* phase[groupSize * oscillatorCount];
    double steps[groupSize * oscillatorCount];
    double* out[groupSize * oscillatorCount];
    unsigned taken = 0;
    int count = 0;
    bool advancing = true;
    for (int v = 0; v < size; v++) {
        const CallSettings& call = calls[v];
        if (call.pitchRouted || !call.glideSettled || (call.sync && call.oscillatorWaveform[1] != 0))
            continue;
        Voice& voice = *group[v];
        for (int k = 0; k < oscillatorCount; k++) {
            if (k > 0 && call.oscillatorWaveform[k] == 0)
                continue;
            phase[count] = &voice.phase[k];
            steps[count] = voice.increment[k];
            out[count] = work[v].phases[k];
            advancing = advancing && steps[count] > 0.0;
            count++;
        }
        taken |= 1u << v;
    }
    if (count < 2)
        return 0;
    for (int v = 0; v < count;) {
        if (advancing)
            v += firstPhasesInLanesOf<true>(phase + v, steps + v, PhaseOutput{out + v, nullptr, 0}, count - v, m);
        else
            v += firstPhasesInLanesOf<false>(phase + v, steps + v, PhaseOutput{out + v, nullptr, 0}, count - v, m);
    }
    return taken;
}

bool Voice::firstWavesAlone(Voice* const* group, const CallSettings* calls, int size)
{
    const CallSettings& call = calls[0];
    const int code = call.oscillatorWaveform[0];
    if (!inLanes(code) || group[0]->patch->stringLevel > 0.0f)
        return false;
    const unsigned firstLists = 1u << ModulationTarget::Osc1Shape | 1u << ModulationTarget::Osc1Amplitude;
    for (int v = 0; v < size; v++) {
        const CallSettings& own = calls[v];
        if (!group[v]->firstStepsAlone(own) || !own.oscillatorsAlong || own.onlySineSign[0] ||
            (group[v]->routedTargets & firstLists) != 0 || own.oscillatorWaveform[0] != code ||
            bitsOf(own.oscillatorShape[0]) != bitsOf(call.oscillatorShape[0]) ||
            bitsOf(own.oscillatorLevel[0]) != bitsOf(call.oscillatorLevel[0]) ||
            bitsOf(own.oscillatorGain) != bitsOf(call.oscillatorGain))
            return false;
    }
    return true;
}

void Voice::firstWavesSideBySide(Voice* const* group, const CallSettings* calls, int size, WideLanes& lanes, int m)
{
    double* phase[groupSize];
    double steps[groupSize];
    float lastWaves[groupSize];
    bool advancing = true;
    bool bounded = true; // every phase in [0, 1), every step in (0, 1)
    for (int v = 0; v < size; v++) {
        phase[v] = &group[v]->phase[0];
        steps[v] = group[v]->increment[0];
        advancing = advancing && steps[v] > 0.0;
        bounded = bounded && steps[v] > 0.0 && steps[v] < 1.0 && *phase[v] >= 0.0 && *phase[v] < 1.0;
    }
    const CallSettings& call = calls[0];
    const float shape = call.oscillatorShape[0];
    const float level = call.oscillatorLevel[0];
    const float gain = call.oscillatorGain;
    Random& noise = *group[0]->noise; // never drawn: the waveforms in lanes take no random values
    withWaveform(call.oscillatorWaveform[0], [&](auto tag) {
        constexpr int c = decltype(tag)::code;
        if constexpr (inLanes(c)) {
            // As many voices at a time as the registers take, into their columns.
            int v = 0;
            while (v < size) {
                const auto take = [&](auto along) {
                    v += along(phase + v, steps + v, lanes[0] + v, lastWaves + v, size - v, m, shape, level, gain, noise);
                };
                bool unwarpedShape = false;
                if constexpr (isWarped(c))
                    unwarpedShape = unwarped(shape);
                if (unwarpedShape) {
                    if constexpr (isWarped(c)) {
                        if (bounded)
                            take(firstWavesInLanesOf<c, true, true, true>);
                        else if (advancing)
                            take(firstWavesInLanesOf<c, true, true, false>);
                        else
                            take(firstWavesInLanesOf<c, false, true, false>);
                    }
                } else if (bounded) {
                    take(firstWavesInLanesOf<c, true, false, true>);
                } else if (advancing) {
                    take(firstWavesInLanesOf<c, true, false, false>);
                } else {
                    take(firstWavesInLanesOf<c, false, false, false>);
                }
            }
        }
    });
    for (int v = 0; v < size; v++)
        group[v]->oscOutput[0] = lastWaves[v];
}

namespace {

// Where the shapes of one oscillator's waves in lanes come from: the patch shape, one row of
// shapes that every voice shares, or each voice's row in lanes.
enum class ShapeSource { Fixed, Row, Lanes };

struct ShapeLanes {
    float fixed;
    const float* row;
    const WideLanes* lanes;
    template <ShapeSource Source>
    __m128 at(int j, int first) const
    {
        if constexpr (Source == ShapeSource::Lanes)
            return _mm_load_ps((*lanes)[j] + first);
        else if constexpr (Source == ShapeSource::Row)
            return _mm_set1_ps(row[j]);
        else
            return _mm_set1_ps(fixed);
    }
};

// What one oscillator's waves add to the mix lanes: level x wave, set into them (First) or
// added, then times the oscillator gain (Last): per sample the operations of oscillatorAlong
// and mixStage.
template <bool First, bool Last>
inline void addWaveTerms(float* mix, __m128 wave, __m128 level, __m128 gain)
{
    const __m128 term = _mm_mul_ps(level, wave);
    __m128 sum = First ? term : _mm_add_ps(_mm_load_ps(mix), term);
    if (Last)
        sum = _mm_mul_ps(sum, gain);
    _mm_store_ps(mix, sum);
}

// One oscillator's waves for `count` voices, four at a time, from their phases in lanes
// (phases[j * width + v]) into the mix lanes (mix[j * wideLaneCount + v]); wave(p, shapes)
// gives four voices' waves at the two pairs of phases p. lastWaves: each voice's wave at the
// last sample.
struct WavePass {
    const double* phases;
    int width;
    ShapeLanes shapes;
    float level;
    float gain;
    float* mix;
    float* lastWaves;
    int count;
    int m;

    template <ShapeSource Source, bool First, bool Last, typename Wave>
    __attribute__((always_inline)) void run(Wave wave) const
    {
        // The members in locals, which the stores into the lanes cannot change.
        const __m128 levels = _mm_set1_ps(level);
        const __m128 gains = _mm_set1_ps(gain);
        const ShapeLanes shapeSource = shapes;
        const double* const p = phases;
        const int w = width, n = count, samples = m;
        float* const out = mix;
        alignas(16) float last[wideLaneCount];
        for (int j = 0; j < samples; j++) {
            for (int first = 0; first < n; first += laneCount) {
                const __m128 y = wave(p + j * w + first, shapeSource.at<Source>(j, first));
                addWaveTerms<First, Last>(out + j * wideLaneCount + first, y, levels, gains);
                _mm_store_ps(last + first, y);
            }
        }
        for (int v = 0; v < n; v++)
            lastWaves[v] = last[v];
    }
};

// Waveform Code in lanes: each pair of lanes the operations of waveformOf through
// firstWavePair.
template <int Code, ShapeSource Source, bool First, bool Last>
void wavesIntoLanes(const WavePass& pass, Random& noise)
{
    pass.run<Source, First, Last>([&](const double* p, __m128 shape) {
        const __m128 low = firstWavePair<Code, false>(_mm_loadu_pd(p), shape, false, noise);
        const __m128 high = firstWavePair<Code, false>(_mm_loadu_pd(p + 2), _mm_movehl_ps(shape, shape), false, noise);
        return _mm_movelh_ps(low, high);
    });
}

#if defined(__x86_64__)
// The same for a warped waveform, four lanes at a time in AVX2: warpedPhasesAvx2, then
// warpedWavesAvx2; with a fixed shape that leaves the phases unwarped, four phases in [0, 1)
// take warpedWavesAvx2 at once, as warpedPhasesAvx2 would give them back.
template <int Code>
struct WarpedWavesAvx2 {
    bool fixedUnwarped;
    __attribute__((target("avx2"))) __m128 operator()(const double* phases, __m128 shape) const
    {
        const __m256d p = _mm256_loadu_pd(phases);
        if (fixedUnwarped && quadInCycle(p))
            return warpedWavesAvx2<Code>(p);
        return warpedWavesAvx2<Code>(warpedPhasesAvx2(p, shape));
    }
};

template <int Code, ShapeSource Source, bool First, bool Last>
__attribute__((target("avx2"), flatten)) void warpedWavesIntoLanesAvx2(const WavePass& pass)
{
    const bool fixedUnwarped = Source == ShapeSource::Fixed && unwarped(pass.shapes.fixed);
    pass.run<Source, First, Last>(WarpedWavesAvx2<Code>{fixedUnwarped});
}
#endif

// A pass of waveform Code with its shape source and place in the mix known at compile time.
template <int Code>
void wavePassOf(const WavePass& pass, ShapeSource source, bool first, bool last, Random& noise)
{
    const auto run = [&](auto sourceTag, auto firstTag, auto lastTag) {
        constexpr ShapeSource s = decltype(sourceTag)::value;
        constexpr bool f = decltype(firstTag)::value;
        constexpr bool l = decltype(lastTag)::value;
#if defined(__x86_64__)
        if constexpr (isWarped(Code)) {
            if (wideLanePath() == WideLanePath::Avx2) {
                warpedWavesIntoLanesAvx2<Code, s, f, l>(pass);
                return;
            }
        }
#endif
        wavesIntoLanes<Code, s, f, l>(pass, noise);
    };
    const auto withPlace = [&](auto sourceTag) {
        using T = std::true_type;
        using F = std::false_type;
        if (first && last)
            run(sourceTag, T{}, T{});
        else if (first)
            run(sourceTag, T{}, F{});
        else if (last)
            run(sourceTag, F{}, T{});
        else
            run(sourceTag, F{}, F{});
    };
    switch (source) {
    case ShapeSource::Fixed:
        withPlace(std::integral_constant<ShapeSource, ShapeSource::Fixed>{});
        break;
    case ShapeSource::Row:
        withPlace(std::integral_constant<ShapeSource, ShapeSource::Row>{});
        break;
    default:
        withPlace(std::integral_constant<ShapeSource, ShapeSource::Lanes>{});
        break;
    }
}

} // namespace

bool Voice::wavesAlone(Voice* const* group, const CallSettings* calls, int size)
{
    if (size < 3 || group[0]->patch->stringLevel > 0.0f)
        return false;
    const CallSettings& call = calls[0];
    for (int v = 0; v < size; v++) {
        const CallSettings& own = calls[v];
        const Voice& voice = *group[v];
        if (own.pitchRouted || !own.glideSettled || !own.oscillatorsAlong ||
            (own.sync && own.oscillatorWaveform[1] != 0) || voice.routedTargets != group[0]->routedTargets ||
            bitsOf(own.oscillatorGain) != bitsOf(call.oscillatorGain))
            return false;
        for (int k = 0; k < oscillatorCount; k++) {
            const int code = own.oscillatorWaveform[k];
            if (code != call.oscillatorWaveform[k])
                return false;
            if (k > 0 && code == 0)
                continue;
            if (!inLanes(code) || own.onlySineSign[k] || voice.routed(ModulationTarget::Osc1Amplitude + k) ||
                bitsOf(own.oscillatorShape[k]) != bitsOf(call.oscillatorShape[k]) ||
                bitsOf(own.oscillatorLevel[k]) != bitsOf(call.oscillatorLevel[k]))
                return false;
        }
    }
    return true;
}

void Voice::wavesSideBySide(Voice* const* group, const CallSettings* calls, const StageWork* work, int size,
                            VoiceGroupWork& groupWork, int m)
{
    // The lanes of the phases: for each sounding oscillator in turn, a voice in each of
    // `stride` lanes (from size on, none).
    const CallSettings& call = calls[0];
    const int stride = (size + laneCount - 1) / laneCount * laneCount;
    int sounding[oscillatorCount];
    int slots = 0;
    for (int k = 0; k < oscillatorCount; k++)
        if (k == 0 || call.oscillatorWaveform[k] != 0)
            sounding[slots++] = k;
    const int width = slots * stride;
    double* phase[oscillatorCount * groupSize];
    double steps[oscillatorCount * groupSize];
    bool advancing = true;
    for (int s = 0; s < slots; s++) {
        for (int v = 0; v < stride; v++) {
            const int lane = s * stride + v;
            phase[lane] = v < size ? &group[v]->phase[sounding[s]] : nullptr;
            steps[lane] = v < size ? group[v]->increment[sounding[s]] : 0.0;
            advancing = advancing && (v >= size || steps[lane] > 0.0);
        }
    }
    double* phases = groupWork.phases;
    for (int v = 0; v < width;) {
        const PhaseOutput out{nullptr, phases + v, width};
        if (advancing)
            v += firstPhasesInLanesOf<true, true>(phase + v, steps + v, out, width - v, m);
        else
            v += firstPhasesInLanesOf<false, true>(phase + v, steps + v, out, width - v, m);
    }

    Random& noise = *group[0]->noise; // never drawn: the waveforms in lanes take no random values
    for (int s = 0; s < slots; s++) {
        const int k = sounding[s];
        float lastWaves[groupSize];
        WavePass pass{phases + s * stride, width, {call.oscillatorShape[k], nullptr, nullptr},
                      call.oscillatorLevel[k], call.oscillatorGain, groupWork.filters.input[0], lastWaves, size, m};
        ShapeSource source = ShapeSource::Fixed;
        if (group[0]->routed(ModulationTarget::Osc1Shape + k)) {
            // Shapes that every voice shares (routed from the channel's LFOs alone) are read
            // from one row.
            const float* rows[groupSize];
            bool shared = true;
            for (int v = 0; v < size; v++) {
                rows[v] = work[v].values[ModulationTarget::Osc1Shape + k];
                shared = shared && __builtin_memcmp(rows[v], rows[0], sizeof(float) * m) == 0;
            }
            if (shared) {
                source = ShapeSource::Row;
                pass.shapes.row = rows[0];
            } else {
                source = ShapeSource::Lanes;
                toLanes(groupWork.shapes, rows, size, m);
                pass.shapes.lanes = &groupWork.shapes;
            }
        }
        withWaveform(call.oscillatorWaveform[k], [&](auto tag) {
            constexpr int c = decltype(tag)::code;
            if constexpr (inLanes(c))
                wavePassOf<c>(pass, source, s == 0, s == slots - 1, noise);
        });
        for (int v = 0; v < size; v++)
            group[v]->oscOutput[k] = lastWaves[v];
    }
}

// addStage of each voice in turn, from the filtered samples in lanes: four samples at a time,
// the lanes of each four voices turned into their rows in registers, each voice's sound added
// to the four samples of out, which stay in a register through the group.
void Voice::addStagesFromLanes(Voice* const* group, const CallSettings* calls, const StagedLists* lists,
                               const WideLanes& filtered, int size, int m, float* out)
{
    const float* amplitudes[groupSize];
    __m128 gains[groupSize];
    for (int v = 0; v < size; v++) {
        Voice& voice = *group[v];
        amplitudes[v] = voice.routed(ModulationTarget::Amplitude) ? lists[v].values[ModulationTarget::Amplitude] : nullptr;
        gains[v] = _mm_set1_ps(calls[v].outputGain);
        voice.amplitude = amplitudes[v] ? amplitudes[v][m - 1] : 0.0f;
    }
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        __m128 sum = _mm_loadu_ps(out + j);
        for (int first = 0; first < size; first += laneCount) {
            __m128 r0 = _mm_load_ps(filtered[j] + first);
            __m128 r1 = _mm_load_ps(filtered[j + 1] + first);
            __m128 r2 = _mm_load_ps(filtered[j + 2] + first);
            __m128 r3 = _mm_load_ps(filtered[j + 3] + first);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 rows[laneCount] = {r0, r1, r2, r3};
            const int voices = size - first < laneCount ? size - first : laneCount;
            for (int i = 0; i < voices; i++) {
                const int v = first + i;
                const __m128 y = amplitudes[v] ? _mm_mul_ps(rows[i], _mm_loadu_ps(amplitudes[v] + j)) : rows[i];
                sum = _mm_add_ps(sum, _mm_mul_ps(gains[v], y));
            }
        }
        _mm_storeu_ps(out + j, sum);
    }
    for (; j < m; j++) {
        for (int v = 0; v < size; v++) {
            const float y = amplitudes[v] ? filtered[j][v] * amplitudes[v][j] : filtered[j][v];
            out[j] = out[j] + _mm_cvtss_f32(gains[v]) * y;
        }
    }
}

// The calls of the group's voices in stages of up to stageLength samples. For each voice the
// modulators and depths of every sample first, recorded; then every list's sum or product
// for each sample, list by list; then the mix of each sample from those. With no oscillator
// as a source and no LFO stepped at a routed rate, the lists read only envelopes, LFO values
// and depth values, which are settled once a sample's modulator and depth steps have run, so
// every sample gets the same values as when each list is summed at its step. Then the
// voices' filter sections side by side, and each voice's amplitude, added to out in the
// group's order. A mix that is oscillator 1 alone goes into the filters' lanes as it is made,
// and a filtered sound that ends in the lanes is added to out from them.
void Voice::renderStaged(Voice* const* group, const CallSettings* calls, int size, float* out, int n)
{
    // Lists the sound steps read: all but the depth lists (read by the depth step) and the
    // LFO rate lists (only of LFOs stepped at a routed rate).
    const unsigned depthAndRateLists =
        0xFu << ModulationTarget::Depth0 | 1u << ModulationTarget::Lfo1Rate | 1u << ModulationTarget::Lfo2Rate;

    VoiceGroupWork& groupWork = *group[0]->groupWork;
    StageWork* work = groupWork.voices;
    StagedLists lists[groupSize];
    VoiceFilter* sections[groupSize];
    float* mixes[groupSize];
    for (int v = 0; v < size; v++) {
        Voice& voice = *group[v];
        lists[v] = StagedLists{work[v].values, voice.routedTargets & ~depthAndRateLists, 0};
        sections[v] = &voice.filter;
        mixes[v] = work[v].mix;
        voice.holdSettledSources(calls[v], work[v].sources, n < stageLength ? n : stageLength);
    }
    // The envelopes that the voices run, every voice's, run ahead side by side, as many at a
    // time as the wide lanes hold.
    const bool firstInLanes = firstWavesAlone(group, calls, size);
    const bool wavesInLanes = firstInLanes || wavesAlone(group, calls, size);
    Envelope* envelopes[groupSize * envelopeCount];
    bool gates[groupSize * envelopeCount];
    float* levels[groupSize * envelopeCount];
    int runningCount = 0;
    for (int v = 0; v < size; v++) {
        for (unsigned running = calls[v].runningEnvelopes; running != 0; running &= running - 1) {
            const int e = __builtin_ctz(running);
            envelopes[runningCount] = &group[v]->envelopes[e];
            gates[runningCount] = calls[v].gate;
            levels[runningCount] = work[v].sources.envelope[e];
            runningCount++;
        }
    }
    // Noise oscillators side by side: each voice draws from its own copy of the sequence,
    // started where the voices before it leave it (each takes noiseDraws values at each of
    // the n samples), and the sequence ends where the last leaves it.
    Random* const sequence = group[0]->noise;
    Random ownNoise[groupSize];
    if (size > 1) {
        for (int v = 0; v < size; v++) {
            ownNoise[v] = *sequence;
            sequence->skip(static_cast<uint64_t>(calls[v].noiseDraws) * static_cast<uint64_t>(n));
            group[v]->noise = &ownNoise[v];
        }
    }
    for (int first = 0; first < n; first += stageLength) {
        const int m = n - first < stageLength ? n - first : stageLength;
        for (int i = 0; i < runningCount; i += wideLaneCount)
            Envelope::runSideBySide(envelopes + i, gates + i, levels + i,
                                    runningCount - i < wideLaneCount ? runningCount - i : wideLaneCount, m,
                                    groupWork.envelopes);
        unsigned stepped = 0;
        if (firstInLanes)
            firstWavesSideBySide(group, calls, size, groupWork.filters.input, m);
        else if (size > 1 && !wavesInLanes)
            stepped = phasesSideBySide(group, calls, size, work, m);
        FilterLists filterLists[groupSize];
        for (int v = 0; v < size; v++) {
            group[v]->prepareStage(calls[v], work[v], lists[v].routedLists, first, m);
            if (wavesInLanes)
                group[v]->settleGlide(calls[v], m);
            else
                group[v]->mixStage(calls[v], lists[v], m, work[v].mix, work[v].phases, (stepped >> v) & 1u);
            filterLists[v] = lists[v].filterLists();
        }
        if (wavesInLanes && !firstInLanes)
            wavesSideBySide(group, calls, work, size, groupWork, m);
        const WideLanes* filtered = VoiceFilter::processStages(sections, mixes, filterLists, size, m, *group[0]->patch,
                                                               groupWork.filters, wavesInLanes);
        if (filtered) {
            addStagesFromLanes(group, calls, lists, *filtered, size, m, out + first);
        } else {
            for (int v = 0; v < size; v++)
                group[v]->addStage(calls[v], lists[v], work[v].mix, m, out + first);
        }
    }
    if (size > 1)
        for (int v = 0; v < size; v++)
            group[v]->noise = sequence;
}

ORVEX_END
