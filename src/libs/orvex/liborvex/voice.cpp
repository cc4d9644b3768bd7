#include "liborvex/voice.h"

#include "liborvex/mixfunctions.h"
#include "liborvex/oscillator.h"
#include "liborvex/policy.h"
#include "liborvex/waveformlanes.h"

#include <emmintrin.h>
#include <new>

ORVEX_BEGIN

namespace {

// 2^(1/12) in single precision, and the phase step of key 0 (about 6.4554 Hz) in double.
constexpr float semitone = 1.0594631f;
constexpr double keyZeroStep = 0.014637986568754417 / 100.0;

// The pitch lists first, then every other list in index order.
constexpr int resolutionOrder[modulationListCount] = {
    ModulationTarget::Osc1Pitch,     ModulationTarget::Osc2Pitch,     ModulationTarget::Osc3Pitch,
    ModulationTarget::Filter1Cutoff, ModulationTarget::Filter1Resonance, ModulationTarget::Filter2Cutoff,
    ModulationTarget::Filter2Resonance, ModulationTarget::Amplitude,  ModulationTarget::Osc1Shape,
    ModulationTarget::Osc2Shape,     ModulationTarget::Osc3Shape,     ModulationTarget::Depth0,
    ModulationTarget::Depth1,        ModulationTarget::Depth2,        ModulationTarget::Depth3,
    ModulationTarget::Osc1Amplitude, ModulationTarget::Osc2Amplitude, ModulationTarget::Osc3Amplitude,
    ModulationTarget::StringAmplitude, ModulationTarget::Lfo1Rate,    ModulationTarget::Lfo2Rate,
};

constexpr int pitchList[oscillatorCount] = {ModulationTarget::Osc1Pitch, ModulationTarget::Osc2Pitch,
                                            ModulationTarget::Osc3Pitch};
constexpr int rateList[lfoCount] = {ModulationTarget::Lfo1Rate, ModulationTarget::Lfo2Rate};

int wrappingSum(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }

} // namespace

Voice::Voice(const VoiceStorage& storage, Patch* patch, Lfo* channelLfos, int key, float velocity, int voiceArg,
             const Voice* previous)
    : key(key), velocity(velocity), patch(patch), channelLfos(channelLfos), gate(true), phase{0.0, 0.0, 0.0},
      oscOutput{0.0f, 0.0f, 0.0f}, oscillatorIsSource{false, false, false}, routing(storage.routing), routedTargets(0), depthsComputed(false), modulatorMask(0),
      lfoValue{0.0f, 0.0f}, modulatedModulationDepth{0.0f, 0.0f, 0.0f, 0.0f},
      ownLfo{nullptr, nullptr}, hasOwnLfo{false, false}, amplitude(1.0f), glideProgress(0.0),
      glideRatio{0.0, 0.0, 0.0}, pitchSumBits{0, 0, 0},
      pitchRatio{semitoneRatio(0.0f), semitoneRatio(0.0f), semitoneRatio(0.0f)}, string(patch),
      envelopes{Envelope(patch->envelopes[0]), Envelope(patch->envelopes[1]), Envelope(patch->envelopes[2]),
                Envelope(patch->envelopes[3])},
      noise(&storage.sequences->noise)
{
    (void)voiceArg; // always 0: the voice starts and releases without delay
    serial = storage.sequences->voiceSerial;
    storage.sequences->voiceSerial++;

    const int transpose[oscillatorCount] = {patch->osc1Transpose, patch->osc2Transpose, patch->osc3Transpose};
    const float detune[oscillatorCount] = {patch->osc1Detune, patch->osc2Detune, patch->osc3Detune};
    for (int k = 0; k < oscillatorCount; k++) {
        const float t = static_cast<float>(wrappingSum(key, transpose[k])) + detune[k];
        increment[k] = static_cast<double>(fpow(semitone, t)) * keyZeroStep;
    }

    if (previous) {
        glideProgress = 1.0;
        for (int k = 0; k < oscillatorCount; k++) {
            glideRatio[k] = previous->increment[k] / increment[k] - 1.0;
            phase[k] = previous->phase[k];
        }
        for (int e = 0; e < envelopeCount; e++)
            envelopes[e].startLegato(patch->envelopes[e][EnvelopeStage::Sustain]);
    } else {
        for (int k = 0; k < oscillatorCount; k++)
            phase[k] = storage.sequences->voice.nextUnipolar();
    }

    resolveRouting();

    const bool perVoice[lfoCount] = {patch->lfo1PerVoice != 0, patch->lfo2PerVoice != 0};
    for (int k = 0; k < lfoCount; k++)
        hasOwnLfo[k] = perVoice[k] || !routing[rateList[k]].isEmpty();
    for (int k = 0; k < lfoCount; k++) {
        if (!hasOwnLfo[k])
            continue;
        ownLfo[k] = new (ownLfoStorage[k]) Lfo(storage.lfoScratch[k]);
        ownLfo[k]->start(storage.sequences->lfo);
        // A rate-routed LFO starts where the channel's is, so it stays near it in phase.
        if (!routing[rateList[k]].isEmpty())
            ownLfo[k]->phase = channelLfos[k].phase;
    }

    string.tune(increment[0]);
    string.pluck(velocity);

    // Corner near 20 kHz: the stage only shapes, it does not darken.
    filter.distortion.filter.cutoff = 1.0f;
    filter.distortion.filter.resonance = 1.0f;
    filter.distortion.filter.updateCoefficients();
}

Voice::~Voice()
{
    for (int k = 0; k < lfoCount; k++)
        if (ownLfo[k])
            ownLfo[k]->~Lfo();
}

void Voice::resolveRouting()
{
    for (int i = 0; i < modulationListCount; i++)
        routing[i].clear();
    for (int i = 0; i < modulationListCount; i++) {
        const int target = resolutionOrder[i];
        const FixedSizeList<ModulationEntry>& entries = patch->modulations[target];
        for (int e = 0; e < entries.Size(); e++) {
            const ModulationEntry& entry = entries[e];
            ModulationLink link;
            if (entry.depthSource < 0) {
                link.depth = &entry.depth;
            } else {
                check(static_cast<unsigned>(entry.depthSource) < sizeof(modulatedModulationDepth) / sizeof(float), 880,
                      "srcMod.depthSource < sizeof(modulatedModulationDepth)/sizeof(float)");
                link.depth = &modulatedModulationDepth[entry.depthSource];
            }
            switch (entry.source) {
            case ModulationSource::Envelope1:
                link.source = &envelopes[0].level;
                break;
            case ModulationSource::Envelope2:
                link.source = &envelopes[1].level;
                break;
            case ModulationSource::Envelope3:
                link.source = &envelopes[2].level;
                break;
            case ModulationSource::Envelope4:
                link.source = &envelopes[3].level;
                break;
            case ModulationSource::Lfo1:
                link.source = &lfoValue[0];
                break;
            case ModulationSource::Lfo2:
                link.source = &lfoValue[1];
                break;
            case ModulationSource::Osc1:
                link.source = &oscOutput[0];
                break;
            case ModulationSource::Osc2:
                link.source = &oscOutput[1];
                break;
            case ModulationSource::Osc3:
                link.source = &oscOutput[2];
                break;
            default:
                check(false, 916, "Unknown modulation source found. Smells like a case of bad coding!");
                link.source = nullptr;
                break;
            }
            routing[target].add(link);
        }
    }
    for (int i = 0; i < modulationListCount; i++)
        if (!routing[i].isEmpty())
            routedTargets |= 1u << i;
    for (int k = 0; k < oscillatorCount; k++)
        for (int i = 0; i < modulationListCount; i++)
            for (int e = 0; e < routing[i].Size(); e++)
                if (routing[i][e].source == &oscOutput[k])
                    oscillatorIsSource[k] = true;
    modulatorMask = static_cast<int>(patch->modulatorMask);
}

// The patch shape plus the oscillator's shape list.
template <typename Lists>
inline float Voice::routedShape(int k, float shape, const Lists& lists) const
{
    const int target = ModulationTarget::Osc1Shape + k;
    return routed(target) ? lists.sum(target, shape) : shape;
}

template <typename Lists>
inline float Voice::silentSine(int k, float level, float shape, const Lists& lists, double p)
{
    const float angle = sineAngle(warpedPhase(p, routedShape(k, shape, lists)));
    const float sign = sineSign(angle);
    return level * (sign != 0.0f ? sign : fsin(angle));
}

template <int Code, typename Lists>
inline float Voice::oscillatorOf(int k, float shape, const Lists& lists, double p)
{
    float y = waveformOf<Code>(p, routedShape(k, shape, lists), *noise);
    if (routed(ModulationTarget::Osc1Amplitude + k))
        y = y * lists.product(ModulationTarget::Osc1Amplitude + k);
    oscOutput[k] = y;
    return y;
}

template <typename Lists>
inline float Voice::oscillator(int k, int code, float shape, const Lists& lists, double p)
{
    float y = 0.0f;
    withWaveform(code, [&](auto tag) { y = oscillatorOf<decltype(tag)::code>(k, shape, lists, p); });
    return y;
}

void Voice::prepareCall(CallSettings& call, int n, int blockOffset)
{
    call.outputGain = velocity * 0.2f;

    const int lfoWaveform[lfoCount] = {patch->lfo1Waveform, patch->lfo2Waveform};
    call.lfoRate[0] = patch->lfo1Rate;
    call.lfoRate[1] = patch->lfo2Rate;
    for (int k = 0; k < lfoCount; k++) {
        if (hasOwnLfo[k]) {
            ownLfo[k]->waveform = lfoWaveform[k];
            if (routing[rateList[k]].isEmpty()) {
                ownLfo[k]->rate = call.lfoRate[k];
                ownLfo[k]->generate(n);
            }
            call.lfoValues[k] = ownLfo[k]->buffer;
        } else {
            call.lfoValues[k] = channelLfos[k].buffer + blockOffset;
        }
        if (!(modulatorMask & (ModulationSource::Lfo1 << k)))
            call.lfoStep[k] = CallSettings::LfoStep::Unused;
        else if (hasOwnLfo[k] && routed(rateList[k]))
            call.lfoStep[k] = CallSettings::LfoStep::RoutedRate;
        else
            call.lfoStep[k] = CallSettings::LfoStep::Read;
    }

    const unsigned depthLists = 0xFu << ModulationTarget::Depth0;
    call.computeDepths = !depthsComputed || (routedTargets & depthLists) != 0;
    const unsigned pitchLists =
        1u << ModulationTarget::Osc1Pitch | 1u << ModulationTarget::Osc2Pitch | 1u << ModulationTarget::Osc3Pitch;
    call.pitchRouted = (routedTargets & pitchLists) != 0;
    call.staged = !oscillatorIsSource[0] && !oscillatorIsSource[1] && !oscillatorIsSource[2];

    for (int k = 0; k < lfoCount; k++)
        call.staged = call.staged && call.lfoStep[k] != CallSettings::LfoStep::RoutedRate;
    for (int i = 0; i < modulationListCount; i++)
        call.staged = call.staged && routing[i].Size() <= maxStagedEntries;
    call.runningEnvelopes = static_cast<unsigned>(modulatorMask) & ((1u << envelopeCount) - 1);
    call.gate = gate;
    call.sync = patch->osc2Sync != 0;
    call.glideFactor = patch->glideFactor;
    // At a glide progress of 0 the glide factor is exactly 1, and stays so through the call
    // while the progress is multiplied by a finite factor (it only changes sign).
    call.glideSettled = glideProgress == 0.0 && __builtin_isfinite(call.glideFactor);
    for (int k = 0; k < oscillatorCount; k++)
        call.glideSettled = call.glideSettled && __builtin_isfinite(glideRatio[k]);

    filter.updateInputGains(*patch);
    const PanGains balance = panGains(patch->oscStringBalance);
    call.oscillatorGain = balance.left;
    call.stringGain = balance.right;
    const int waveforms[oscillatorCount] = {patch->osc1Waveform, patch->osc2Waveform, patch->osc3Waveform};
    const float shapes[oscillatorCount] = {patch->osc1Shape, patch->osc2Shape, patch->osc3Shape};
    const float levels[oscillatorCount] = {patch->osc1Level, patch->osc2Level, patch->osc3Level};
    for (int k = 0; k < oscillatorCount; k++) {
        call.oscillatorWaveform[k] = waveforms[k];
        call.oscillatorShape[k] = shapes[k];
        call.oscillatorLevel[k] = levels[k];
        call.onlySineSign[k] = waveforms[k] == waveSine && levels[k] == 0.0f && !oscillatorIsSource[k] &&
                               !routed(ModulationTarget::Osc1Amplitude + k);
    }
    int noiseOscillators = 0;
    for (int k = 0; k < oscillatorCount; k++)
        if (call.oscillatorWaveform[k] == waveNoise)
            noiseOscillators++;
    call.oscillatorsAlong = noiseOscillators <= 1;
    call.sideBySide = call.staged && noiseOscillators == 0 && !hasOwnLfo[0] && !hasOwnLfo[1];
}

// Envelopes, then the two LFO values of sample j of the call.
inline void Voice::updateModulators(const CallSettings& call, int j)
{
    for (unsigned running = call.runningEnvelopes; running != 0; running &= running - 1)
        envelopes[__builtin_ctz(running)].update(call.gate);

    for (int k = 0; k < lfoCount; k++) {
        switch (call.lfoStep[k]) {
        case CallSettings::LfoStep::Read:
            lfoValue[k] = call.lfoValues[k][j];
            break;
        case CallSettings::LfoStep::RoutedRate: {
            const float routedRate = fpow(10000000.0f, routingSum(routing[rateList[k]], 0.0f));
            ownLfo[k]->rate = routedRate * call.lfoRate[k];
            ownLfo[k]->generate(1);
            lfoValue[k] = ownLfo[k]->buffer[0];
            break;
        }
        default:
            break;
        }
    }
}

inline void Voice::updateModulatedDepths(const CallSettings& call)
{
    if (!call.computeDepths)
        return;
    for (int i = 0; i < depthValueCount; i++) {
        const int target = ModulationTarget::Depth0 + i;
        modulatedModulationDepth[i] = routed(target) ? routingProduct(routing[target]) : 1.0f;
    }
}

// Oscillators 2 and 3 are skipped while silent (their outputs keep their last value); the
// first always sounds.
template <typename Lists>
inline float Voice::oscillatorTerm(int k, const CallSettings& call, const Lists& lists, double p)
{
    if (call.onlySineSign[k])
        return silentSine(k, call.oscillatorLevel[k], call.oscillatorShape[k], lists, p);
    return call.oscillatorLevel[k] * oscillator(k, call.oscillatorWaveform[k], call.oscillatorShape[k], lists, p);
}

// The oscillators at their phases p[k].
template <typename Lists>
inline float Voice::oscillatorMix(const CallSettings& call, const Lists& lists, const double* p)
{
    float mix = oscillatorTerm(0, call, lists, p[0]);
    for (int k = 1; k < oscillatorCount; k++)
        if (call.oscillatorWaveform[k] != 0)
            mix = mix + oscillatorTerm(k, call, lists, p[k]);
    return mix * call.oscillatorGain;
}

// The string advances only while it has a level.
template <typename Lists>
inline float Voice::addString(float mix, const CallSettings& call, const Lists& lists)
{
    if (!(patch->stringLevel > 0.0f))
        return mix;
    float s = string.tick() * call.stringGain * patch->stringLevel;
    if (routed(ModulationTarget::StringAmplitude))
        s = s * lists.product(ModulationTarget::StringAmplitude);
    return mix + s;
}

// An empty amplitude list leaves the sample as it is and the amplitude at 0.
template <typename Lists>
inline float Voice::applyAmplitude(float y, const Lists& lists)
{
    amplitude = 0.0f;
    if (routed(ModulationTarget::Amplitude)) {
        amplitude = lists.sum(ModulationTarget::Amplitude, 0.0f);
        y = y * amplitude;
    }
    return y;
}

template <typename Lists>
inline void Voice::pitchFactors(double* factor, const CallSettings& call, const Lists& lists)
{
    if (!call.pitchRouted) {
        for (int k = 0; k < oscillatorCount; k++)
            factor[k] = 1.0;
        return;
    }
    for (int k = 0; k < oscillatorCount; k++) {
        if (!routed(pitchList[k])) {
            factor[k] = 1.0;
            continue;
        }
        const float sum = lists.sum(pitchList[k], 0.0f);
        const unsigned bits = bitsOf(sum);
        if (bits != pitchSumBits[k]) {
            pitchSumBits[k] = bits;
            pitchRatio[k] = semitoneRatio(sum);
        }
        factor[k] = pitchRatio[k];
    }
}

// Steps with glide, then the wrap; oscillator 2 restarts instead when oscillator 1 passes
// the end of its cycle with sync on. The phases p and the glide progress are the voice's, or
// copies of them that a stage keeps in locals.
inline void Voice::advancePhasesOf(double* p, double& progress, const double* pitchFactor,
                                   const CallSettings& call) const
{
    // A factor of exactly 1 leaves the product as it is, so an unrouted pitch and a glide
    // that has reached 0 skip their multiplications.
    for (int k = 0; k < oscillatorCount; k++) {
        double step = increment[k];
        if (call.pitchRouted)
            step = step * pitchFactor[k];
        if (!call.glideSettled)
            step = step * (glideRatio[k] * progress + 1.0);
        if (step > 0.0)
            p[k] += step;
    }
    if (p[0] >= 1.0 && call.sync)
        p[1] = 0.0;
    else
        p[1] = wrapPhase(p[1]);
    p[0] = wrapPhase(p[0]);
    p[2] = wrapPhase(p[2]);

    progress *= call.glideFactor;
}

inline void Voice::advancePhases(const double* pitchFactor, const CallSettings& call)
{
    advancePhasesOf(phase, glideProgress, pitchFactor, call);
}

// The phases of m samples while every step is the oscillator's increment (no pitch list, the
// glide settled): advancePhases with the steps and the choices it makes held for the stage,
// and the phases and the glide progress in locals, not in the voice, so that each sample's
// sums do not wait on the stores of the sample before.
void Voice::phasesAtFixedSteps(const CallSettings& call, double (*phases)[stageLength], int m)
{
    double p0 = phase[0], p1 = phase[1], p2 = phase[2];
    const double step0 = increment[0], step1 = increment[1], step2 = increment[2];
    const bool advance0 = step0 > 0.0, advance1 = step1 > 0.0, advance2 = step2 > 0.0;
    const bool sync = call.sync;
    // The glide progress is a zero here, which each of the m products by the finite factor
    // leaves a zero, its sign flipped by a negative factor.
    if ((m & 1) && __builtin_signbit(call.glideFactor))
        glideProgress = -glideProgress;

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

// Everything of a sample after the modulators and depths, with the lists read through
// `lists`: the sample times the output gain, which the caller adds to its block.
inline float Voice::soundSample(const CallSettings& call)
{
    const LiveLists lists{routing};
    float mix = oscillatorMix(call, lists, phase);
    mix = addString(mix, call, lists);
    float y = filter.process(mix, *patch, routing);
    y = applyAmplitude(y, lists);
    double pitchFactor[oscillatorCount];
    pitchFactors(pitchFactor, call, lists);
    advancePhases(pitchFactor, call);
    return call.outputGain * y;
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
// for noise, the waveform runs along the stage first (two samples at a time in lanes), then
// the gain list, the level and the mix, four samples at a time.
void Voice::oscillatorAlong(int k, const CallSettings& call, StagedLists sample, const double* p, float* mix, int m)
{
    const float level = call.oscillatorLevel[k];
    const float shape = call.oscillatorShape[k];
    const int code = call.oscillatorWaveform[k];
    const bool first = k == 0;
    if (call.onlySineSign[k]) {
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
    float fixedShapes[stageLength];
    const float* shapes = sample.values[ModulationTarget::Osc1Shape + k];
    if (!routed(ModulationTarget::Osc1Shape + k)) {
        for (int j = 0; j < m; j++)
            fixedShapes[j] = shape;
        shapes = fixedShapes;
    }
    float wave[stageLength];
    withWaveform(code, [&](auto tag) { waveformsAlong<decltype(tag)::code>(p, shapes, wave, m, *noise); });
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
void Voice::mixStage(const CallSettings& call, const StagedLists& lists, int m, float* mix)
{
    double phases[oscillatorCount][stageLength];
    StagedLists sample = lists;
    if (!call.pitchRouted && call.glideSettled) {
        phasesAtFixedSteps(call, phases, m);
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
// same sample, and for itself and those after it the previous sample's.
void Voice::recordDepths(StageSources& sources, int m)
{
    // Per entry of each depth list: its source's record, and its depth, a patch value or the
    // depth value it reads (-1 for a patch value).
    const float* entrySource[depthValueCount][maxStagedEntries];
    float fixedDepth[depthValueCount][maxStagedEntries];
    int depthValue[depthValueCount][maxStagedEntries];
    for (int i = 0; i < depthValueCount; i++) {
        const RoutingList& list = routing[ModulationTarget::Depth0 + i];
        for (int e = 0; e < list.Size(); e++) {
            entrySource[i][e] = stagedSource(list[e].source, sources);
            const long d = list[e].depth - modulatedModulationDepth;
            depthValue[i][e] = d >= 0 && d < depthValueCount ? static_cast<int>(d) : -1;
            fixedDepth[i][e] = *list[e].depth;
        }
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

// The modulator steps of samples first..first+m-1: the envelopes and LFO values depend on
// nothing else, so each envelope runs its m steps in one go, and the LFO values are read where
// they are. The members end as the sample-by-sample steps leave them.
void Voice::recordModulators(const CallSettings& call, StageSources& sources, int first, int m, bool envelopesRun)
{
    for (unsigned running = envelopesRun ? 0 : call.runningEnvelopes; running != 0; running &= running - 1) {
        const int e = __builtin_ctz(running);
        envelopes[e].run(call.gate, sources.envelope[e], m);
    }
    for (int k = 0; k < lfoCount; k++) {
        if (call.lfoStep[k] == CallSettings::LfoStep::Read) {
            sources.lfo[k] = call.lfoValues[k] + first;
            lfoValue[k] = sources.lfo[k][m - 1];
        } else {
            sources.lfo[k] = sources.lfoStore[k];
        }
    }
}

// start + source x depth terms (or the product of the terms from 1) at each of m samples, term
// by term in list order: per sample the operations of routingSum and routingProduct.
static void combineList(float* values, const RoutingList& list, Combination combination, float start, int m,
                        const float* const* sources, const float* const* depths)
{
    if (combination == Combination::Sum) {
        for (int j = 0; j < m; j++)
            values[j] = start;
    } else {
        for (int j = 0; j < m; j++)
            values[j] = 1.0f;
    }
    for (int e = 0; e < list.Size(); e++) {
        const float* source = sources[e];
        const float* depth = depths[e];
        const float fixedDepth = *list[e].depth;
        if (combination == Combination::Sum) {
            if (depth) {
                for (int j = 0; j < m; j++)
                    values[j] = values[j] + source[j] * depth[j];
            } else {
                for (int j = 0; j < m; j++)
                    values[j] = values[j] + source[j] * fixedDepth;
            }
        } else {
            if (depth) {
                for (int j = 0; j < m; j++)
                    values[j] = values[j] * (source[j] * depth[j]);
            } else {
                for (int j = 0; j < m; j++)
                    values[j] = values[j] * (source[j] * fixedDepth);
            }
        }
    }
}

void Voice::render(float* out, int n, int blockOffset)
{
    CallSettings call;
    prepareCall(call, n, blockOffset);
    Voice* self = this;
    renderPrepared(&self, &call, 1, out, n);
}

void Voice::renderInOrder(Voice* const* voices, int count, float* out, int n, int blockOffset)
{
    // Voices that render side by side wait in a group until it is full or a voice that cannot
    // join it comes. The waiting ones draw no random values and use no shared scratch, so
    // preparing the next voice's call before they render changes nothing they compute.
    Voice* group[groupSize];
    CallSettings calls[groupSize];
    int size = 0;
    for (int i = 0; i < count; i++) {
        Voice* voice = voices[i];
        CallSettings call;
        voice->prepareCall(call, n, blockOffset);
        if (size > 0 && (!call.sideBySide || size == groupSize || voice->patch != group[0]->patch)) {
            renderPrepared(group, calls, size, out, n);
            size = 0;
        }
        if (!plainPaths && call.sideBySide) {
            group[size] = voice;
            calls[size] = call;
            size++;
        } else {
            renderPrepared(&voice, &call, 1, out, n);
        }
    }
    if (size > 0)
        renderPrepared(group, calls, size, out, n);
}

void Voice::renderPrepared(Voice* const* group, const CallSettings* calls, int size, float* out, int n)
{
    if (!plainPaths && calls[0].staged) {
        renderStaged(group, calls, size, out, n);
    } else {
        Voice& voice = *group[0];
        for (int j = 0; j < n; j++) {
            voice.updateModulators(calls[0], j);
            voice.updateModulatedDepths(calls[0]);
            out[j] = out[j] + voice.soundSample(calls[0]);
        }
    }
    if (n > 0)
        for (int v = 0; v < size; v++)
            group[v]->depthsComputed = true;
}

// What a voice keeps through a stage of the staged render.
struct Voice::StageWork {
    StageSources sources;
    float values[modulationListCount][stageLength];
    float mix[stageLength];
};

// The sums and products of the lists the sound steps read, for the m samples of a stage from
// sample `first` of the call, after the modulator and depth steps of those samples.
void Voice::prepareStage(const CallSettings& call, StageWork& work, unsigned soundLists, int first, int m,
                         bool envelopesRun)
{
    recordModulators(call, work.sources, first, m, envelopesRun);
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
        combineList(work.values[target], list, combinationOf(target), start, m, entrySources, entryDepths);
    }
}

// The calls of the group's voices in stages of up to stageLength samples. For each voice the
// modulators and depths of every sample first, recorded; then every list's sum or product
// for each sample, list by list; then the mix of each sample from those. With no oscillator
// as a source and no LFO stepped at a routed rate, the lists read only envelopes, LFO values
// and depth values, which are settled once a sample's modulator and depth steps have run, so
// every sample gets the same values as when each list is summed at its step. Then the
// voices' filter sections side by side, and each voice's amplitude, added to out in the
// group's order.
void Voice::renderStaged(Voice* const* group, const CallSettings* calls, int size, float* out, int n)
{
    // Lists the sound steps read: all but the depth lists (read by the depth step) and the
    // LFO rate lists (only of LFOs stepped at a routed rate).
    const unsigned depthAndRateLists =
        0xFu << ModulationTarget::Depth0 | 1u << ModulationTarget::Lfo1Rate | 1u << ModulationTarget::Lfo2Rate;

    StageWork work[groupSize];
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
    // The envelopes run ahead, side by side when the group's voices run the same ones.
    bool envelopesTogether = size > 1;
    for (int v = 0; v < size; v++)
        envelopesTogether = envelopesTogether && calls[v].runningEnvelopes == calls[0].runningEnvelopes;
    for (int first = 0; first < n; first += stageLength) {
        const int m = n - first < stageLength ? n - first : stageLength;
        if (envelopesTogether) {
            for (unsigned running = calls[0].runningEnvelopes; running != 0; running &= running - 1) {
                const int e = __builtin_ctz(running);
                Envelope* envelopes[groupSize];
                bool gates[groupSize];
                float* levels[groupSize];
                for (int v = 0; v < size; v++) {
                    envelopes[v] = &group[v]->envelopes[e];
                    gates[v] = calls[v].gate;
                    levels[v] = work[v].sources.envelope[e];
                }
                Envelope::runSideBySide(envelopes, gates, levels, size, m);
            }
        }
        FilterLists filterLists[groupSize];
        for (int v = 0; v < size; v++) {
            group[v]->prepareStage(calls[v], work[v], lists[v].routedLists, first, m, envelopesTogether);
            group[v]->mixStage(calls[v], lists[v], m, work[v].mix);
            filterLists[v] = lists[v].filterLists();
        }
        VoiceFilter::processStages(sections, mixes, filterLists, size, m, *group[0]->patch);
        for (int v = 0; v < size; v++)
            group[v]->addStage(calls[v], lists[v], work[v].mix, m, out + first);
    }
}

ORVEX_END
