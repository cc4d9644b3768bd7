#pragma once
// The steps of one sample of a voice, in the order they run, inline for the render paths that
// run them (voice*.cpp); the sound steps read the lists through `lists`: LiveLists, or the
// sums and products the staged render computes ahead.
#include "liborvex/voice/voice.h"
#include "liborvex/voice/oscillator.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

constexpr int pitchList[oscillatorCount] = {ModulationTarget::Osc1Pitch, ModulationTarget::Osc2Pitch,
                                            ModulationTarget::Osc3Pitch};
constexpr int rateList[lfoCount] = {ModulationTarget::Lfo1Rate, ModulationTarget::Lfo2Rate};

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

inline float Voice::ratePowerOf(int k, float sum)
{
    const unsigned bits = bitsOf(sum);
    if (!rateSet[k] || bits != rateSumBits[k]) {
        rateSet[k] = true;
        rateSumBits[k] = bits;
        ratePower[k] = fpow(10000000.0f, sum);
    }
    return ratePower[k];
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
            const float routedRate = ratePowerOf(k, routingSum(routing[rateList[k]], 0.0f));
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

ORVEX_END
