#include "liborvex/voice/voicefilter.h"

#include "liborvex/math/lanes.h"
#include "liborvex/policy.h"

#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

ORVEX_BEGIN

float filterInputGain(float q)
{
    const float angle = fpow(q, 0.1f) * 0.5f * 3.1415927f;
    return fsqrt(fcos(angle) + 0.01f);
}

VoiceFilter::VoiceFilter()
    : low1(0.0f), band1(0.0f), low2(0.0f), band2(0.0f), gain1(0.0f), gain2(0.0f), resonance1Bits(0),
      resonance2Bits(0), gainsSet(false)
{
}

void VoiceFilter::updateInputGains(const Patch& patch)
{
    const unsigned bits1 = bitsOf(patch.filter1Resonance);
    const unsigned bits2 = bitsOf(patch.filter2Resonance);
    if (!gainsSet || bits1 != resonance1Bits) {
        resonance1Bits = bits1;
        gain1 = filterInputGain(patch.filter1Resonance);
    }
    if (!gainsSet || bits2 != resonance2Bits) {
        resonance2Bits = bits2;
        gain2 = filterInputGain(patch.filter2Resonance);
    }
    gainsSet = true;
}

namespace {

// base + the list's sum at each sample (base alone for an empty list), clamped to the cutoff range.
void cutoffsAlong(float* cutoff, const float* base, float fixedBase, const float* sums, int m)
{
    for (int j = 0; j < m; j++) {
        const float start = base ? base[j] : fixedBase;
        cutoff[j] = clampCutoff(sums ? start + sums[j] : start);
    }
}

#if defined(__x86_64__)
// smallAngleSeries in an AVX2 register of four doubles: the same products and sums in the same
// order (the target gives no fused multiply-add).
__attribute__((target("avx2"))) inline __m256d smallAngleSeriesAvx2(__m256d x)
{
    const __m256d x2 = _mm256_mul_pd(x, x);
    const __m256d x4 = _mm256_mul_pd(x2, x2);
    const __m256d x8 = _mm256_mul_pd(x4, x4);
    const __m256d low =
        _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(-1.0 / 6.0), _mm256_mul_pd(x2, _mm256_set1_pd(1.0 / 120.0))),
                      _mm256_mul_pd(x4, _mm256_add_pd(_mm256_set1_pd(-1.0 / 5040.0),
                                                      _mm256_mul_pd(x2, _mm256_set1_pd(1.0 / 362880.0)))));
    const __m256d high = _mm256_add_pd(
        _mm256_add_pd(_mm256_set1_pd(-1.0 / 39916800.0), _mm256_mul_pd(x2, _mm256_set1_pd(1.0 / 6227020800.0))),
        _mm256_mul_pd(x4, _mm256_set1_pd(-1.0 / 1307674368000.0)));
    return _mm256_add_pd(x, _mm256_mul_pd(_mm256_mul_pd(x, x2), _mm256_add_pd(low, _mm256_mul_pd(x8, high))));
}

// The four coefficients of four angles in the series' range, in AVX2.
__attribute__((target("avx2"))) inline __m128 coefficientsAvx2(__m128 angle)
{
    return _mm_mul_ps(_mm_set1_ps(2.0f), _mm256_cvtpd_ps(smallAngleSeriesAvx2(_mm256_cvtps_pd(angle))));
}
#endif

// The four coefficients of four angles in the series' range, in two SSE2 double vectors.
inline __m128 coefficientsSse2(__m128 angle)
{
    const __m128 low = _mm_cvtpd_ps(smallAngleSeries(_mm_cvtps_pd(angle)));
    const __m128 high = _mm_cvtpd_ps(smallAngleSeries(_mm_cvtps_pd(_mm_movehl_ps(angle, angle))));
    return _mm_mul_ps(_mm_set1_ps(2.0f), _mm_movelh_ps(low, high));
}

// The moving cutoffs' coefficients four samples at a time, by Four (coefficientsSse2 or
// coefficientsAvx2); returns the samples left.
template <__m128 (*Four)(__m128)>
int movingCoefficients(float* f, const float* cutoff, int m)
{
    const __m128 quarterPi = _mm_set1_ps(0.7853982f);
    const __m128 lowest = _mm_set1_ps(smallAngleLowest);
    const __m128 highest = _mm_set1_ps(smallAngleHighest);
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m128 angle = _mm_mul_ps(_mm_loadu_ps(cutoff + j), quarterPi);
        const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(angle, lowest), _mm_cmple_ps(angle, highest));
        if (_mm_movemask_ps(inRange) != 0xF) {
            for (int i = j; i < j + 4; i++)
                f[i] = filterCoefficient(cutoff[i]);
            continue;
        }
        _mm_storeu_ps(f + j, Four(angle));
    }
    return j;
}

#if defined(__x86_64__)
// Flattened, so that the loop and the series it calls are compiled into this function for AVX2.
__attribute__((target("avx2"), flatten)) int movingCoefficientsAvx2(float* f, const float* cutoff, int m)
{
    return movingCoefficients<coefficientsAvx2>(f, cutoff, m);
}
#endif

// The coefficients of the cutoffs. A cutoff that may move from sample to sample (`moving`)
// gets the series of its own sample, four samples at a time in two SSE2 double vectors or one
// AVX2 register of four (on the wide lanes' path), each lane doing the operations of
// filterCoefficient; four samples with an angle outside the series' range (only NaN, as the
// cutoffs are clamped) take filterCoefficient itself. A fixed cutoff takes the filter's cache
// of the last one; the cache ends as the last sample's either way.
void coefficientsAlong(float* f, FilterCoefficient& coefficient, const float* cutoff, int m, bool moving)
{
    if (!moving) {
        const float fixed = coefficient.of(cutoff[0]);
        for (int j = 0; j < m; j++)
            f[j] = fixed;
        return;
    }
    int j;
#if defined(__x86_64__)
    if (wideLanePath() == WideLanePath::Avx2)
        j = movingCoefficientsAvx2(f, cutoff, m);
    else
#endif
        j = movingCoefficients<coefficientsSse2>(f, cutoff, m);
    for (; j < m; j++)
        f[j] = filterCoefficient(cutoff[j]);
    coefficient.cutoffBits = bitsOf(cutoff[m - 1]);
    coefficient.value = f[m - 1];
}

// coefficientsAlong for the cutoffs of each voice in turn; a voice whose moving cutoffs have
// the bits of the voice's before (voices of one chord, whose lists read the same envelope
// levels and LFO values) takes that voice's coefficients, which are the same function of them.
class CoefficientRows {
public:
    void along(float* f, FilterCoefficient& coefficient, const float* cutoff, int m, bool moving)
    {
        if (moving && previousF && __builtin_memcmp(cutoff, previousCutoff, sizeof(float) * m) == 0) {
            for (int j = 0; j < m; j++)
                f[j] = previousF[j];
            coefficient.cutoffBits = bitsOf(cutoff[m - 1]);
            coefficient.value = f[m - 1];
        } else {
            coefficientsAlong(f, coefficient, cutoff, m, moving);
        }
        previousCutoff = cutoff;
        previousF = moving ? f : nullptr;
    }

private:
    const float* previousCutoff = nullptr;
    const float* previousF = nullptr;
};

// The patch damping plus the list's sum at each sample.
void dampingsAlong(float* damping, float resonance, const float* sums, int m)
{
    if (sums) {
        for (int j = 0; j < m; j++)
            damping[j] = resonance + sums[j];
    } else {
        for (int j = 0; j < m; j++)
            damping[j] = resonance;
    }
}

// One filter of each lane's voice along m samples from input to output: stateVariableStep on
// vectors, each lane taking the step of its own voice. low and band hold each lane's state.
// The coefficients and dampings come from the rows of `f` and `damping` at each sample (the
// dampings from row j x dampingStep: 0 where they hold for the stage), or, when Fixed, from
// their first rows for the whole stage. The Registers SSE registers (lanes
// 0 to 3, 4 to 7, ...) take their steps side by side, so that each chain of sums runs while
// the others wait.
template <bool Fixed, int Registers>
void stateVariableLanes(const WideLanes& input, WideLanes& output, int m, const float* gains, const WideLanes& f,
                        const WideLanes& damping, int dampingStep, int outputCode, float* low, float* band)
{
    constexpr int h = laneCount;
    __m128 l[Registers], b[Registers], gain[Registers], fixedF[Registers], fixedDamping[Registers];
    for (int r = 0; r < Registers; r++) {
        l[r] = _mm_loadu_ps(low + h * r);
        b[r] = _mm_loadu_ps(band + h * r);
        gain[r] = _mm_loadu_ps(gains + h * r);
        fixedF[r] = _mm_load_ps(f[0] + h * r);
        fixedDamping[r] = _mm_load_ps(damping[0] + h * r);
    }
    for (int j = 0; j < m; j++) {
        for (int r = 0; r < Registers; r++) {
            const __m128 fj = Fixed ? fixedF[r] : _mm_load_ps(f[j] + h * r);
            const __m128 dj = Fixed ? fixedDamping[r] : _mm_load_ps(damping[j * dampingStep] + h * r);
            _mm_store_ps(output[j] + h * r,
                         stateVariableStep(_mm_load_ps(input[j] + h * r), gain[r], fj, dj, outputCode, l[r], b[r]));
        }
    }
    for (int r = 0; r < Registers; r++) {
        _mm_storeu_ps(low + h * r, l[r]);
        _mm_storeu_ps(band + h * r, b[r]);
    }
}

#if defined(__x86_64__)
// The same in AVX2 registers of eight lanes: per lane the operations of stateVariableStep,
// written out in the 256-bit instructions (the target gives no fused multiply-add, so every
// product and sum is rounded as in the SSE2 lanes). Unaligned loads and stores only, as not
// every system's stack keeps 32-byte alignment.
template <bool Fixed, int Registers>
__attribute__((target("avx2"))) void stateVariableLanesAvx2(const WideLanes& input, WideLanes& output, int m,
                                                             const float* gains, const WideLanes& f,
                                                             const WideLanes& damping, int dampingStep, int outputCode,
                                                             float* low, float* band)
{
    constexpr int h = avx2LaneCount;
    __m256 l[Registers], b[Registers], gain[Registers], fixedF[Registers], fixedDamping[Registers];
    for (int r = 0; r < Registers; r++) {
        l[r] = _mm256_loadu_ps(low + h * r);
        b[r] = _mm256_loadu_ps(band + h * r);
        gain[r] = _mm256_loadu_ps(gains + h * r);
        fixedF[r] = _mm256_loadu_ps(f[0] + h * r);
        fixedDamping[r] = _mm256_loadu_ps(damping[0] + h * r);
    }
    for (int j = 0; j < m; j++) {
        for (int r = 0; r < Registers; r++) {
            const __m256 fj = Fixed ? fixedF[r] : _mm256_loadu_ps(f[j] + h * r);
            const __m256 dj = Fixed ? fixedDamping[r] : _mm256_loadu_ps(damping[j * dampingStep] + h * r);
            const __m256 high = _mm256_sub_ps(
                _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(input[j] + h * r), gain[r]), l[r]), _mm256_mul_ps(dj, b[r]));
            b[r] = _mm256_add_ps(_mm256_mul_ps(fj, high), b[r]);
            l[r] = _mm256_add_ps(_mm256_mul_ps(fj, b[r]), l[r]);
            __m256 y;
            switch (outputCode) {
            case 1:
                y = b[r];
                break;
            case 2:
                y = high;
                break;
            case 3:
                y = _mm256_sub_ps(l[r], high);
                break;
            case 4:
                y = _mm256_add_ps(l[r], high);
                break;
            default:
                y = l[r];
                break;
            }
            _mm256_storeu_ps(output[j] + h * r, y);
        }
    }
    for (int r = 0; r < Registers; r++) {
        _mm256_storeu_ps(low + h * r, l[r]);
        _mm256_storeu_ps(band + h * r, b[r]);
    }
}
#endif

// The filters of `count` voices in the wide lanes: an SSE2 register for each four, or an AVX2
// register for each eight where the processor has them (one SSE2 register for up to four).
template <bool Fixed>
void stateVariableWide(const WideLanes& input, WideLanes& output, int m, const float* gains, const WideLanes& f,
                       const WideLanes& damping, int dampingStep, int outputCode, float* low, float* band, int count)
{
#if defined(__x86_64__)
    if (count > laneCount && wideLanePath() == WideLanePath::Avx2) {
        if (count > avx2LaneCount)
            stateVariableLanesAvx2<Fixed, 2>(input, output, m, gains, f, damping, dampingStep, outputCode, low, band);
        else
            stateVariableLanesAvx2<Fixed, 1>(input, output, m, gains, f, damping, dampingStep, outputCode, low, band);
        return;
    }
#endif
    switch ((count + laneCount - 1) / laneCount) {
    case 1:
        stateVariableLanes<Fixed, 1>(input, output, m, gains, f, damping, dampingStep, outputCode, low, band);
        break;
    case 2:
        stateVariableLanes<Fixed, 2>(input, output, m, gains, f, damping, dampingStep, outputCode, low, band);
        break;
    case 3:
        stateVariableLanes<Fixed, 3>(input, output, m, gains, f, damping, dampingStep, outputCode, low, band);
        break;
    default:
        stateVariableLanes<Fixed, 4>(input, output, m, gains, f, damping, dampingStep, outputCode, low, band);
        break;
    }
}

// Which of a section's two filters: its state, input gain and coefficient cache.
struct FilterMembers {
    float VoiceFilter::*low;
    float VoiceFilter::*band;
    float VoiceFilter::*gain;
    FilterCoefficient VoiceFilter::*coefficient;
};

// One filter of each section in lanes: the sections' state, input gains, coefficients and
// dampings in lanes for a stage, and the state back after it. Without a list on its cutoff or
// its resonance in any voice (`fixed`), each voice's coefficient and damping hold for the
// stage: one value per lane from the cutoff's first sample (the cache ends as
// coefficientsAlong leaves it) and the patch resonance, in the first rows of f and damping,
// instead of rows of copies turned into lanes. Otherwise the rows of each voice's
// coefficients go into the lanes f, and so do the dampings' into the lanes damping, unless no
// voice has a list on its resonance (`fixedDampings`): then the patch resonance in the first
// row holds for the stage.
struct LaneFilter {
    alignas(16) float gains[wideLaneCount];
    alignas(16) float low[wideLaneCount];
    alignas(16) float band[wideLaneCount];
    bool fixed;
    int outputCode;
    WideLanes* f;
    WideLanes* damping;
    int dampingStep; // 0 while the patch resonance holds in every lane (its first row)

    LaneFilter(VoiceFilter* const* sections, int count, const FilterMembers& filter, int m, bool fixedSettings,
               bool fixedDampings, const float* const* cutoffs, float resonance, const float* const* coefficients,
               const float* const* dampings, int code, WideLanes& fLanes, WideLanes& dampingLanes)
        : gains{}, low{}, band{}, fixed(fixedSettings), outputCode(code), f(&fLanes), damping(&dampingLanes),
          dampingStep(fixedDampings ? 0 : 1)
    {
        for (int v = 0; v < count; v++) {
            gains[v] = sections[v]->*filter.gain;
            low[v] = sections[v]->*filter.low;
            band[v] = sections[v]->*filter.band;
        }
        if (fixed) {
            for (int v = 0; v < wideLaneCount; v++)
                fLanes[0][v] = v < count ? (sections[v]->*filter.coefficient).of(cutoffs[v][0]) : 0.0f;
        } else {
            toLanes(fLanes, coefficients, count, m);
        }
        if (fixed || fixedDampings) {
            for (int v = 0; v < wideLaneCount; v++)
                dampingLanes[0][v] = v < count ? resonance : 0.0f;
        } else {
            toLanes(dampingLanes, dampings, count, m);
        }
    }
    // The filter along m samples from input to output.
    void run(const WideLanes& input, WideLanes& output, int m, int count)
    {
        if (fixed)
            stateVariableWide<true>(input, output, m, gains, *f, *damping, dampingStep, outputCode, low, band, count);
        else
            stateVariableWide<false>(input, output, m, gains, *f, *damping, dampingStep, outputCode, low, band, count);
    }
    void store(VoiceFilter* const* sections, int count, const FilterMembers& filter) const
    {
        for (int v = 0; v < count; v++) {
            sections[v]->*filter.low = low[v];
            sections[v]->*filter.band = band[v];
        }
    }
};

// Both filters of up to four sections (one SSE2 register each) along m samples in one loop:
// Serial, the second takes the first's output, else both take the input and their outputs
// are mixed (mix1 x first + mix2 x second). Each filter's steps wait on its own state alone,
// so the two chains overlap. Per lane the operations of stateVariableStep and of the mix.
template <bool Fixed1, bool Fixed2, bool Serial>
void bothFiltersInLanes(const WideLanes& input, WideLanes& output, int m, LaneFilter& one, LaneFilter& two,
                        float mix1, float mix2)
{
    __m128 l1 = _mm_load_ps(one.low), b1 = _mm_load_ps(one.band), g1 = _mm_load_ps(one.gains);
    __m128 l2 = _mm_load_ps(two.low), b2 = _mm_load_ps(two.band), g2 = _mm_load_ps(two.gains);
    const __m128 f1 = _mm_load_ps((*one.f)[0]), d1 = _mm_load_ps((*one.damping)[0]);
    const __m128 f2 = _mm_load_ps((*two.f)[0]), d2 = _mm_load_ps((*two.damping)[0]);
    const __m128 weight1 = _mm_set1_ps(mix1), weight2 = _mm_set1_ps(mix2);
    for (int j = 0; j < m; j++) {
        const __m128 x = _mm_load_ps(input[j]);
        const __m128 y1 = stateVariableStep(x, g1, Fixed1 ? f1 : _mm_load_ps((*one.f)[j]),
                                            Fixed1 ? d1 : _mm_load_ps((*one.damping)[j * one.dampingStep]),
                                            one.outputCode, l1, b1);
        const __m128 y2 = stateVariableStep(Serial ? y1 : x, g2, Fixed2 ? f2 : _mm_load_ps((*two.f)[j]),
                                            Fixed2 ? d2 : _mm_load_ps((*two.damping)[j * two.dampingStep]),
                                            two.outputCode, l2, b2);
        _mm_store_ps(output[j], Serial ? y2 : _mm_add_ps(_mm_mul_ps(weight1, y1), _mm_mul_ps(weight2, y2)));
    }
    _mm_store_ps(one.low, l1);
    _mm_store_ps(one.band, b1);
    _mm_store_ps(two.low, l2);
    _mm_store_ps(two.band, b2);
}

template <bool Serial>
void bothFiltersInLanesOf(const WideLanes& input, WideLanes& output, int m, LaneFilter& one, LaneFilter& two,
                          float mix1, float mix2)
{
    if (one.fixed && two.fixed)
        bothFiltersInLanes<true, true, Serial>(input, output, m, one, two, mix1, mix2);
    else if (one.fixed)
        bothFiltersInLanes<true, false, Serial>(input, output, m, one, two, mix1, mix2);
    else if (two.fixed)
        bothFiltersInLanes<false, true, Serial>(input, output, m, one, two, mix1, mix2);
    else
        bothFiltersInLanes<false, false, Serial>(input, output, m, one, two, mix1, mix2);
}

} // namespace

const WideLanes* VoiceFilter::processStages(VoiceFilter* const* sections, float* const* samples,
                                            const FilterLists* lists, int count, int m, const Patch& patch,
                                            StageLanes& lanes, bool inputInLanes)
{
    const Settings settings = settingsOf(patch);
    if (settings.mode == 0 || m <= 0)
        return inputInLanes ? &lanes.input : nullptr;

    // Each voice's cutoffs, coefficients and dampings, then each filter in lanes.
    float (&cutoff1)[wideLaneCount][stageLength] = lanes.cutoff;
    float (&coefficients)[wideLaneCount][stageLength] = lanes.coefficients;
    float (&dampings)[wideLaneCount][stageLength] = lanes.dampings;
    WideLanes& input = lanes.input;
    WideLanes& out1 = lanes.out1;
    WideLanes& out2 = lanes.out2;
    float* coefficientRows[wideLaneCount];
    const float* dampingRows[wideLaneCount];
    const float* cutoffRows[wideLaneCount];
    for (int v = 0; v < wideLaneCount; v++) {
        coefficientRows[v] = coefficients[v];
        dampingRows[v] = dampings[v];
        cutoffRows[v] = cutoff1[v];
    }

    bool fixed1 = true, fixedDampings1 = true;
    for (int v = 0; v < count; v++) {
        fixed1 = fixed1 && !lists[v].cutoff1 && !lists[v].resonance1;
        fixedDampings1 = fixedDampings1 && !lists[v].resonance1;
    }
    // A fixed first filter reads its first cutoff alone, unless the second follows it.
    const int cutoffs1 = fixed1 && !(settings.mode >= 2 && patch.filter2FollowsFilter1) ? 1 : m;
    CoefficientRows rows1;
    for (int v = 0; v < count; v++) {
        VoiceFilter& section = *sections[v];
        if (settings.distorts) {
            section.distortion.drive = patch.voiceDistortionDrive;
            section.distortion.clipSpeed = patch.voiceDistortionClipSpeed;
        }
        cutoffsAlong(cutoff1[v], nullptr, patch.filter1Cutoff, lists[v].cutoff1, cutoffs1);
        if (!fixed1) {
            rows1.along(coefficients[v], section.coefficient1, cutoff1[v], m, lists[v].cutoff1 != nullptr);
            if (!fixedDampings1)
                dampingsAlong(dampings[v], patch.filter1Resonance, lists[v].resonance1, m);
        }
    }
    if (!inputInLanes)
        toLanes(input, samples, count, m);
    // Up to four sections whose two filters meet no distortion stage run both in one loop.
    const bool together = count <= laneCount && settings.mode >= 2 && !settings.distorts;
    const FilterMembers first{&VoiceFilter::low1, &VoiceFilter::band1, &VoiceFilter::gain1, &VoiceFilter::coefficient1};
    LaneFilter one(sections, count, first, m, fixed1, fixedDampings1, cutoffRows, patch.filter1Resonance, coefficientRows, dampingRows,
                   settings.output1, lanes.f, lanes.damping);
    if (!together) {
        one.run(input, out1, m, count);
        one.store(sections, count, first);
    }

    if (settings.mode < 2) {
        if (!settings.distorts)
            return &out1;
        fromLanes(samples, out1, count, m);
        for (int v = 0; v < count; v++)
            sections[v]->distortion.distort(m, samples[v], samples[v]);
        return nullptr;
    }
    if (settings.distorts) {
        // Through each voice's distortion stage and back into the lanes, in the rows the
        // coefficients are done with.
        fromLanes(coefficientRows, out1, count, m);
        for (int v = 0; v < count; v++)
            sections[v]->distortion.distort(m, coefficientRows[v], coefficientRows[v]);
        toLanes(out1, coefficientRows, count, m);
    }

    bool fixed2 = true, fixedDampings2 = true;
    for (int v = 0; v < count; v++) {
        fixed2 = fixed2 && !lists[v].cutoff2 && !(patch.filter2FollowsFilter1 && lists[v].cutoff1) &&
                 !lists[v].resonance2;
        fixedDampings2 = fixedDampings2 && !lists[v].resonance2;
    }
    CoefficientRows rows2;
    for (int v = 0; v < count; v++) {
        VoiceFilter& section = *sections[v];
        float* cutoff2 = cutoff1[v];
        if (patch.filter2FollowsFilter1) {
            for (int j = 0; j < m; j++)
                cutoff2[j] = patch.filter2Cutoff + cutoff1[v][j];
            cutoffsAlong(cutoff2, cutoff2, 0.0f, lists[v].cutoff2, m);
        } else {
            cutoffsAlong(cutoff2, nullptr, patch.filter2Cutoff, lists[v].cutoff2, m);
        }
        if (!fixed2) {
            rows2.along(coefficients[v], section.coefficient2, cutoff2, m,
                        lists[v].cutoff2 || (patch.filter2FollowsFilter1 && lists[v].cutoff1));
            if (!fixedDampings2)
                dampingsAlong(dampings[v], patch.filter2Resonance, lists[v].resonance2, m);
        }
    }
    const FilterMembers second{&VoiceFilter::low2, &VoiceFilter::band2, &VoiceFilter::gain2, &VoiceFilter::coefficient2};
    LaneFilter two(sections, count, second, m, fixed2, fixedDampings2, cutoffRows, patch.filter2Resonance, coefficientRows, dampingRows,
                   settings.output2, together ? lanes.f2 : lanes.f, together ? lanes.damping2 : lanes.damping);
    if (together) {
        if (settings.mode == 2)
            bothFiltersInLanesOf<true>(input, out2, m, one, two, settings.mix1, settings.mix2);
        else
            bothFiltersInLanesOf<false>(input, out2, m, one, two, settings.mix1, settings.mix2);
        one.store(sections, count, first);
        two.store(sections, count, second);
        return &out2;
    }
    two.run(settings.mode == 2 ? out1 : input, out2, m, count);
    two.store(sections, count, second);
    if (settings.mode != 2) {
        const __m128 mix1 = _mm_set1_ps(settings.mix1);
        const __m128 mix2 = _mm_set1_ps(settings.mix2);
        const int lanes = (count + laneCount - 1) / laneCount * laneCount;
        for (int j = 0; j < m; j++)
            for (int r = 0; r < lanes; r += laneCount)
                _mm_store_ps(out2[j] + r, _mm_add_ps(_mm_mul_ps(mix1, _mm_load_ps(out1[j] + r)),
                                                     _mm_mul_ps(mix2, _mm_load_ps(out2[j] + r))));
    }
    return &out2;
}

ORVEX_END
