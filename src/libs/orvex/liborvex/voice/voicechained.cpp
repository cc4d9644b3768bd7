#include "liborvex/voice/voice.h"

#include "liborvex/voice/oscillator.h"
#include "liborvex/policy.h"
#include "liborvex/voice/voicechainedwork.h"
#include "liborvex/voice/voicesamplesteps.h"
#include "liborvex/voice/waveformlanes.h"

#include <emmintrin.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

ORVEX_BEGIN

// The chained render of a voice whose oscillators are modulation sources, or whose own LFO
// steps at a routed rate, in stages of up to stageLength samples. A sample reads each list
// where its step stands: the depth and LFO rate lists before the oscillators, an oscillator's
// shape and gain lists at that oscillator (the outputs of the oscillators before it from the
// sample, the others' from the sample before), every other list after all three. So once the
// modulators and depths of the stage are recorded (recordChainedModulators), the lists that
// read no oscillator are combined and the phases that follow no list step, the oscillators
// run along the stage one after another in the order chainOrder found: for each, the lists it
// reads, its pitch factors and phases, then its outputs, which the lists after it read from
// their record. Then the mix and the string along the stage, the filter section sample by
// sample, and the amplitude. Every sample must get the per-sample path's bits and the voice
// must end in its state: ChainedRender.AgreesWithTheSampleBySampleRender and
// ChainedRender.RoutedLfoRatesAgreeWithTheSampleBySampleRender (tests/unit/chainedrendertest.cpp).

namespace {

// The lists as sample j of a stage reads them, from the sums and products combined ahead.
struct ChainedLists {
    const float (*values)[ChainedStageWork::length];
    unsigned routedLists;
    int j;
    bool has(int target) const { return (routedLists >> target) & 1u; }
    float sum(int target, float) const { return values[target][j]; }
    float product(int target) const { return values[target][j]; }
};

bool isProductList(int target) { return target >= ModulationTarget::Depth0 && target <= ModulationTarget::StringAmplitude; }

// The oscillator whose step reads the list, or -1 for a list read before or after them all.
int oscillatorReading(int target)
{
    if (target >= ModulationTarget::Osc1Shape && target <= ModulationTarget::Osc3Shape)
        return target - ModulationTarget::Osc1Shape;
    if (target >= ModulationTarget::Osc1Amplitude && target <= ModulationTarget::Osc3Amplitude)
        return target - ModulationTarget::Osc1Amplitude;
    return -1;
}

void hold(float* values, float value, int m)
{
    for (int j = 0; j < m; j++)
        values[j] = value;
}

// start + the source x depth terms (or from 1 their product, Product) at each of m samples,
// entry by entry in list order: per sample the operations of routingSum and routingProduct.
// A null depth row takes the entry's fixed depth.
template <bool Product>
void combineAlong(float* values, float start, const float* const* sources, const float* const* depths,
                  const float* fixedDepths, int count, int m)
{
    hold(values, start, m);
    for (int e = 0; e < count; e++) {
        const float* source = sources[e];
        const float* depth = depths[e];
        const float fixed = fixedDepths[e];
        for (int j = 0; j < m; j++) {
            const float term = source[j] * (depth ? depth[j] : fixed);
            values[j] = Product ? values[j] * term : values[j] + term;
        }
    }
}

#if defined(__x86_64__)
// The sine at m phases with a shape that leaves them unwarped, four samples at a time in AVX2
// registers of four doubles: per lane the operations of waveformOf (the phase itself as the
// warped phase, the angle in float, then cycleSine's fold and series); four samples with a phase
// outside [0, 1) or an angle outside the series' range take waveformOf itself.
__attribute__((target("avx2"))) void unwarpedSinesAvx2(const double* p, float shape, float* out, int m,
                                                        Random& noise)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d foldFirst = _mm256_set1_pd(cycleFoldFirst);
    const __m256d foldSecond = _mm256_set1_pd(cycleFoldSecond);
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m256d phases = _mm256_loadu_pd(p + j);
        const __m256d inCycle =
            _mm256_and_pd(_mm256_cmp_pd(phases, zero, _CMP_GE_OQ), _mm256_cmp_pd(phases, one, _CMP_LT_OQ));
        const __m128 angle = _mm_mul_ps(_mm256_cvtpd_ps(phases), _mm_set1_ps(6.2831854820251465f));
        const __m128 inRange =
            _mm_and_ps(_mm_cmpgt_ps(angle, _mm_setzero_ps()), _mm_cmple_ps(angle, _mm_set1_ps(cycleAngleHighest)));
        if (_mm256_movemask_pd(inCycle) != 0xF || _mm_movemask_ps(inRange) != 0xF) {
            for (int i = j; i < j + 4; i++)
                out[i] = waveformOf<waveSine>(p[i], shape, noise);
            continue;
        }
        const __m256d x = _mm256_cvtps_pd(angle);
        const __m256d turned =
            _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(3.141592653589793), x), _mm256_set1_pd(piLow));
        const __m256d back =
            _mm256_sub_pd(_mm256_sub_pd(x, _mm256_set1_pd(6.283185307179586)), _mm256_set1_pd(twoPiLow));
        const __m256d folded = _mm256_blendv_pd(_mm256_blendv_pd(back, turned, _mm256_cmp_pd(x, foldSecond, _CMP_LE_OQ)),
                                                x, _mm256_cmp_pd(x, foldFirst, _CMP_LE_OQ));
        const __m128 low = _mm_cvtpd_ps(cycleSeries(_mm256_castpd256_pd128(folded)));
        const __m128 high = _mm_cvtpd_ps(cycleSeries(_mm256_extractf128_pd(folded, 1)));
        _mm_storeu_ps(out + j, _mm_movelh_ps(low, high));
    }
    for (; j < m; j++)
        out[j] = waveformOf<waveSine>(p[j], shape, noise);
}
#endif

} // namespace

// Each listed list's sum or product at the m samples of the stage, from the records of its
// sources; into the depth rows for the depth lists.
void Voice::combineChained(const CallSettings& call, ChainedStageWork& work, unsigned lists, int m)
{
    for (unsigned pending = lists; pending != 0; pending &= pending - 1) {
        const int target = __builtin_ctz(pending);
        const RoutingList& list = routing[target];
        const float* sources[maxStagedEntries];
        const float* depths[maxStagedEntries];
        float fixedDepths[maxStagedEntries];
        const int reader = oscillatorReading(target);
        for (int e = 0; e < list.Size(); e++) {
            const float* source = list[e].source;
            for (int k = 0; k < envelopeCount; k++)
                if (source == &envelopes[k].level)
                    sources[e] = work.envelope[k];
            for (int k = 0; k < lfoCount; k++)
                if (source == &lfoValue[k])
                    sources[e] = work.lfo[k];
            for (int k = 0; k < oscillatorCount; k++)
                if (source == &oscOutput[k])
                    sources[e] = work.oscillator[k] + (reader >= 0 && k >= reader ? 0 : 1);
            const long d = list[e].depth - modulatedModulationDepth;
            depths[e] = d >= 0 && d < depthValueCount ? work.depth[d] : nullptr;
            fixedDepths[e] = *list[e].depth;
        }
        const bool depthList = target >= ModulationTarget::Depth0 && target <= ModulationTarget::Depth3;
        float* values = depthList ? work.depth[target - ModulationTarget::Depth0] : work.values[target];
        if (isProductList(target)) {
            combineAlong<true>(values, 1.0f, sources, depths, fixedDepths, list.Size(), m);
        } else {
            const float start = target >= ModulationTarget::Osc1Shape && target <= ModulationTarget::Osc3Shape
                                    ? call.oscillatorShape[target - ModulationTarget::Osc1Shape]
                                    : 0.0f;
            combineAlong<false>(values, start, sources, depths, fixedDepths, list.Size(), m);
        }
    }
}

// The modulator and depth steps of samples first..first+m-1, their values recorded. Sample by
// sample where a routed LFO rate reads more than envelopes at fixed depths (the values of the
// sample before), or a depth value another; else each running envelope along the stage, the
// routed rates from them, the LFO values stepped at those rates or read where they are, and
// each depth list combined along the stage. The members end as the per-sample steps leave them.
void Voice::recordChainedModulators(const CallSettings& call, ChainedStageWork& work, int first, int m)
{
    // Routed rates that read only envelopes, at fixed depths, are known ahead of the LFO steps.
    unsigned routedRates = 0;
    bool ratesAhead = true;
    for (int k = 0; k < lfoCount; k++) {
        if (call.lfoStep[k] != CallSettings::LfoStep::RoutedRate)
            continue;
        routedRates |= 1u << k;
        const RoutingList& list = routing[rateList[k]];
        for (int e = 0; e < list.Size(); e++) {
            bool envelope = false;
            for (int i = 0; i < envelopeCount; i++)
                envelope = envelope || list[e].source == &envelopes[i].level;
            const bool depthValue = list[e].depth >= modulatedModulationDepth &&
                                    list[e].depth < modulatedModulationDepth + depthValueCount;
            ratesAhead = ratesAhead && envelope && !depthValue;
        }
    }
    if ((routedRates != 0 && !ratesAhead) || (call.computeDepths && depthsReadDepths)) {
        for (int j = 0; j < m; j++) {
            updateModulators(call, first + j);
            updateModulatedDepths(call);
            for (int e = 0; e < envelopeCount; e++)
                work.envelope[e][j] = envelopes[e].level;
            for (int k = 0; k < lfoCount; k++)
                work.lfo[k][j] = lfoValue[k];
            for (int i = 0; i < depthValueCount; i++)
                work.depth[i][j] = modulatedModulationDepth[i];
        }
        return;
    }
    for (int e = 0; e < envelopeCount; e++) {
        if ((call.runningEnvelopes >> e) & 1u)
            envelopes[e].run(call.gate, work.envelope[e], m);
        else
            hold(work.envelope[e], envelopes[e].level, m);
    }
    // The routed rates of every sample, then the LFOs' steps at them, LFO 1 and LFO 2 in turn
    // at each sample (the random waveforms draw from one sequence).
    for (unsigned pending = routedRates; pending != 0; pending &= pending - 1) {
        const int k = __builtin_ctz(pending);
        float* rates = work.values[rateList[k]];
        combineChained(call, work, 1u << rateList[k], m);
        for (int j = 0; j < m; j++)
            rates[j] = ratePowerOf(k, rates[j]) * call.lfoRate[k];
    }
    if (routedRates != 0) {
        for (int j = 0; j < m; j++) {
            for (int k = 0; k < lfoCount; k++) {
                if (!((routedRates >> k) & 1u))
                    continue;
                ownLfo[k]->rate = work.values[rateList[k]][j];
                ownLfo[k]->generate(1);
                work.lfo[k][j] = ownLfo[k]->buffer[0];
            }
        }
    }
    for (int k = 0; k < lfoCount; k++) {
        if ((routedRates >> k) & 1u) {
            lfoValue[k] = work.lfo[k][m - 1];
        } else if (call.lfoStep[k] == CallSettings::LfoStep::Read) {
            for (int j = 0; j < m; j++)
                work.lfo[k][j] = call.lfoValues[k][first + j];
            lfoValue[k] = work.lfo[k][m - 1];
        } else {
            hold(work.lfo[k], lfoValue[k], m);
        }
    }
    for (int i = 0; i < depthValueCount; i++) {
        const int target = ModulationTarget::Depth0 + i;
        if (routed(target))
            combineChained(call, work, 1u << target, m);
        else
            hold(work.depth[i], 1.0f, m);
        modulatedModulationDepth[i] = work.depth[i][m - 1];
    }
}

// The phases of the listed oscillators at the m samples of the stage, and their phases after
// them, in one loop: the pitch factor of each sample from an oscillator's pitch list's sum (the
// power only where the sum changes), then advancePhasesOf's step, wrap and sync for these
// oscillators alone.
void Voice::chainedPhases(unsigned oscillators, const CallSettings& call, ChainedStageWork& work, int m)
{
    bool scaled[oscillatorCount];
    for (int k = 0; k < oscillatorCount; k++) {
        scaled[k] = ((oscillators >> k) & 1u) && call.pitchRouted && routed(pitchList[k]);
        if (!scaled[k])
            continue;
        const float* sums = work.values[pitchList[k]];
        for (int j = 0; j < m; j++) {
            const unsigned bits = bitsOf(sums[j]);
            if (bits != pitchSumBits[k]) {
                pitchSumBits[k] = bits;
                pitchRatio[k] = semitoneRatio(sums[j]);
            }
            work.pitchFactor[k][j] = pitchRatio[k];
        }
    }
    double p[oscillatorCount] = {phase[0], phase[1], phase[2]};
    for (int j = 0; j < m; j++) {
        for (int k = 0; k < oscillatorCount; k++) {
            if (!((oscillators >> k) & 1u))
                continue;
            work.phases[k][j] = p[k];
            double step = increment[k];
            if (scaled[k])
                step = step * work.pitchFactor[k][j];
            if (!call.glideSettled)
                step = step * (glideRatio[k] * work.glideProgress[j] + 1.0);
            if (step > 0.0)
                p[k] += step;
            if (k == 0) {
                work.passesEnd[j] = p[0] >= 1.0;
                p[0] = wrapPhase(p[0]);
            } else if (k == 1 && call.sync && work.passesEnd[j]) {
                p[1] = 0.0;
            } else {
                p[k] = wrapPhase(p[k]);
            }
        }
    }
    for (int k = 0; k < oscillatorCount; k++)
        if ((oscillators >> k) & 1u)
            phase[k] = p[k];
}

// chainedPhases for oscillators that take fixed positive steps (the glide settled, no pitch
// list): the three phases and a spare lane in two double vectors. A sample where every sum
// stays inside (0, 1) needs no wrap and passes no end, one where every sum stays inside (0, 2)
// wraps in the lanes; the others take the scalar wrap lane by lane.
void Voice::steadyPhases(unsigned oscillators, ChainedStageWork& work, int m)
{
    alignas(16) double p[4] = {0.5, 0.5, 0.5, 0.5};
    alignas(16) double steps[4] = {0.0, 0.0, 0.0, 0.0};
    double* rows[4] = {work.sparePhases, work.sparePhases, work.sparePhases, work.sparePhases};
    for (int k = 0; k < oscillatorCount; k++) {
        if ((oscillators >> k) & 1u) {
            p[k] = phase[k];
            steps[k] = increment[k];
            rows[k] = work.phases[k];
        }
    }
    __m128d low = _mm_load_pd(p), high = _mm_load_pd(p + 2);
    const __m128d lowSteps = _mm_load_pd(steps), highSteps = _mm_load_pd(steps + 2);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    for (int j = 0; j < m; j++) {
        _mm_storel_pd(rows[0] + j, low);
        _mm_storeh_pd(rows[1] + j, low);
        _mm_storel_pd(rows[2] + j, high);
        _mm_storeh_pd(rows[3] + j, high);
        low = _mm_add_pd(low, lowSteps);
        high = _mm_add_pd(high, highSteps);
        const __m128d inside = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(low, zero), _mm_cmplt_pd(low, one)),
                                          _mm_and_pd(_mm_cmpgt_pd(high, zero), _mm_cmplt_pd(high, one)));
        work.passesEnd[j] = false;
        if (_mm_movemask_pd(inside) == 3)
            continue;
        // Sums inside (0, 2) wrap in their lanes as wrapPhase does there: minus 1 from 1 on.
        const __m128d two = _mm_set1_pd(2.0);
        const __m128d belowTwo = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(low, zero), _mm_cmplt_pd(low, two)),
                                            _mm_and_pd(_mm_cmpgt_pd(high, zero), _mm_cmplt_pd(high, two)));
        if (_mm_movemask_pd(belowTwo) == 3) {
            work.passesEnd[j] = _mm_comige_sd(low, one);
            low = _mm_sub_pd(low, _mm_and_pd(_mm_cmpge_pd(low, one), one));
            high = _mm_sub_pd(high, _mm_and_pd(_mm_cmpge_pd(high, one), one));
            continue;
        }
        _mm_store_pd(p, low);
        _mm_store_pd(p + 2, high);
        work.passesEnd[j] = p[0] >= 1.0;
        for (double& x : p)
            x = wrapPhase(x);
        low = _mm_load_pd(p);
        high = _mm_load_pd(p + 2);
    }
    _mm_store_pd(p, low);
    _mm_store_pd(p + 2, high);
    for (int k = 0; k < oscillatorCount; k++)
        if ((oscillators >> k) & 1u)
            phase[k] = p[k];
}

// Oscillator k along the stage at its phases: its outputs into its record (and oscOutput[k]
// the last) and level x output into its terms, per sample the operations of oscillatorTerm.
// A silent oscillator 2 or 3 computes nothing; a sine whose sign is all that counts gives only
// its terms.
void Voice::chainedOscillator(int k, const CallSettings& call, ChainedStageWork& work, int m)
{
    const int code = call.oscillatorWaveform[k];
    if (k > 0 && code == 0)
        return;
    const float level = call.oscillatorLevel[k];
    const float shape = call.oscillatorShape[k];
    const double* p = work.phases[k];
    float* terms = work.terms[k];
    if (call.onlySineSign[k]) {
        ChainedLists lists{work.values, routedTargets, 0};
        for (int j = 0; j < m; j++) {
            lists.j = j;
            terms[j] = silentSine(k, level, shape, lists, p[j]);
        }
        return;
    }
    const int shapeList = ModulationTarget::Osc1Shape + k;
    const bool shapeRouted = routed(shapeList);
    float fixedShapes[stageLength];
    const float* shapes = work.values[shapeList];
    if (!shapeRouted) {
        hold(fixedShapes, shape, m);
        shapes = fixedShapes;
    }
    float* wave = work.oscillator[k] + 1;
    withWaveform(code, [&](auto tag) {
        constexpr int c = decltype(tag)::code;
        if constexpr (isWarped(c)) {
            if (!shapeRouted && unwarped(shape)) {
                unwarpedWaveformsAlong<c>(p, shape, wave, m, *noise);
                return;
            }
        }
#if defined(__x86_64__)
        if constexpr (c == waveSine) {
            if (!shapeRouted && unwarped(shape) && wideLanePath() == WideLanePath::Avx2) {
                unwarpedSinesAvx2(p, shape, wave, m, *noise);
                return;
            }
        }
#endif
        waveformsAlong<c>(p, shapes, wave, m, *noise);
    });
    const int gainList = ModulationTarget::Osc1Amplitude + k;
    if (routed(gainList)) {
        const float* gains = work.values[gainList];
        for (int j = 0; j < m; j++)
            wave[j] = wave[j] * gains[j];
    }
    oscOutput[k] = wave[m - 1];
    for (int j = 0; j < m; j++)
        terms[j] = level * wave[j];
}

// The oscillators' terms summed in their order, times the oscillator gain, then the string:
// the mix of each sample that the filter section takes.
void Voice::chainedMix(const CallSettings& call, ChainedStageWork& work, int m)
{
    float* mix = work.mix;
    for (int j = 0; j < m; j++)
        mix[j] = work.terms[0][j];
    for (int k = 1; k < oscillatorCount; k++)
        if (call.oscillatorWaveform[k] != 0)
            for (int j = 0; j < m; j++)
                mix[j] = mix[j] + work.terms[k][j];
    for (int j = 0; j < m; j++)
        mix[j] = mix[j] * call.oscillatorGain;

    const float stringLevel = patch->stringLevel;
    if (!(stringLevel > 0.0f))
        return;
    float strings[stageLength];
    string.ticks(strings, m);
    const bool gained = routed(ModulationTarget::StringAmplitude);
    const float* gains = work.values[ModulationTarget::StringAmplitude];
    for (int j = 0; j < m; j++) {
        float s = strings[j] * call.stringGain * stringLevel;
        if (gained)
            s = s * gains[j];
        mix[j] = mix[j] + s;
    }
}

void Voice::renderChained(const CallSettings& call, float* out, int n)
{
    const unsigned earlyLists =
        0xFu << ModulationTarget::Depth0 | 1u << ModulationTarget::Lfo1Rate | 1u << ModulationTarget::Lfo2Rate;
    const unsigned soundLists = routedTargets & ~earlyLists;
    const unsigned readingLists = oscillatorReaders[0] | oscillatorReaders[1] | oscillatorReaders[2];
    ChainedStageWork& work = chainedWorkOf(*groupWork);
    for (int first = 0; first < n; first += stageLength) {
        const int m = n - first < stageLength ? n - first : stageLength;
        recordChainedModulators(call, work, first, m);
        for (int k = 0; k < oscillatorCount; k++) {
            work.oscillator[k][0] = oscOutput[k];
            if (k > 0 && call.oscillatorWaveform[k] == 0)
                hold(work.oscillator[k] + 1, oscOutput[k], m);
        }
        work.glideProgress[0] = glideProgress;
        for (int j = 0; j < m; j++)
            work.glideProgress[j + 1] = work.glideProgress[j] * call.glideFactor;
        glideProgress = work.glideProgress[m];

        combineChained(call, work, soundLists & ~readingLists, m);
        // The phases that follow no list of the stage step side by side first.
        unsigned steady = 0;
        for (int k = 0; k < oscillatorCount; k++)
            if (!(call.pitchRouted && routed(pitchList[k])) && !(k == 1 && call.sync))
                steady |= 1u << k;
        bool advancing = call.glideSettled;
        for (int k = 0; k < oscillatorCount; k++)
            advancing = advancing && (!((steady >> k) & 1u) || increment[k] > 0.0);
        if (advancing)
            steadyPhases(steady, work, m);
        else
            chainedPhases(steady, call, work, m);
        unsigned pending = soundLists & readingLists;
        for (int i = 0; i < oscillatorCount; i++) {
            const int k = call.chain[i];
            const unsigned own = (1u << pitchList[k] | 1u << (ModulationTarget::Osc1Shape + k) |
                                  1u << (ModulationTarget::Osc1Amplitude + k)) &
                                 pending;
            combineChained(call, work, own, m);
            pending &= ~own;
            if (!((steady >> k) & 1u))
                chainedPhases(1u << k, call, work, m);
            chainedOscillator(k, call, work, m);
        }
        combineChained(call, work, pending, m);
        chainedMix(call, work, m);

        // The filter section sample by sample: one voice's filters are a chain of sums that lanes
        // would not shorten.
        ChainedLists lists{work.values, routedTargets, 0};
        for (int j = 0; j < m; j++) {
            lists.j = j;
            work.mix[j] = filter.processWith(work.mix[j], *patch, lists);
        }
        const float* amplitudes = routed(ModulationTarget::Amplitude) ? work.values[ModulationTarget::Amplitude] : nullptr;
        const float gain = call.outputGain;
        for (int j = 0; j < m; j++) {
            float y = work.mix[j];
            if (amplitudes)
                y = y * amplitudes[j];
            out[first + j] = out[first + j] + gain * y;
        }
        amplitude = amplitudes ? amplitudes[m - 1] : 0.0f;
    }
}

ORVEX_END
