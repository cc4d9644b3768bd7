#pragma once
// The filter section of a voice: two state-variable filters (Chamberlin: two integrators
// with lowpass and bandpass state), none, one, serial or parallel, with an optional
// distortion stage after the first. Cutoffs and resonances are read every sample.
#include "liborvex/math/lanes.h"
#include "liborvex/voice/voicedistortion.h"
#include "liborvex/voice/modulationlink.h"
#include "liborvex/track/patch.h"
#include "liborvex/math/floatbits.h"
#include "liborvex/math/smallanglesine.h"

ORVEX_BEGIN

// Input gain of a filter of damping q; also its lowpass gain at 0 Hz.
float filterInputGain(float q);

// The filter's coefficient f = 2 sin(c pi/4) for a clamped cutoff c (inline: the voice asks
// for it at most samples).
inline float filterCoefficient(float cutoff)
{
    // c in 0.002..0.5 keeps the coefficient in 0.0031..0.7654, where the loop is stable.
    return 2.0f * filterSine(cutoff * 0.7853982f);
}

// The coefficient of the last cutoff asked for, recomputed only when the cutoff's bits change
// (most samples repeat the cutoff before). Starts as the coefficient of cutoff 0, which is 0.
class FilterCoefficient {
public:
    float of(float cutoff);

    unsigned cutoffBits = 0;
    float value = 0.0f;
};

// The filter modes as track sources name them, by code: no filter, filter 1 only, serial,
// parallel (so is every code above 2).
constexpr int filterModeCount = 4;
inline constexpr const char* filterModeNames[filterModeCount] = {"none", "single", "serial", "parallel"};
// The filter outputs as track sources name them, by code (low + high is the notch).
constexpr int filterOutputCount = 5;
inline constexpr const char* filterOutputNames[filterOutputCount] = {
    "low", "band", "high", "lowminushigh", "notch",
};

// One filter step with coefficient f; returns the output that `outputCode` selects (0 low, 1 band, 2 high,
// 3 low - high, 4 low + high; any other code low). Real is float, or a vector of four floats whose
// lanes each take the step of one filter.
template <typename Real>
Real stateVariableStep(Real input, Real gain, Real f, Real damping, int outputCode, Real& low, Real& band);

// The per-sample sums of the four filter lists over a stage of the voice, null for a list
// without entries.
struct FilterLists {
    const float* cutoff1;
    const float* resonance1;
    const float* cutoff2;
    const float* resonance2;
};

class VoiceFilter {
public:
    // The most samples processStages takes at once, and the most sections side by side.
    static constexpr int stageLength = laneStageLength;

    VoiceFilter();

    // From the patch resonances without routing, once per render call.
    void updateInputGains(const Patch& patch);
    // One sample of the voice's mix through the section; routing is the voice's 21 lists.
    // Inline with the steps it uses, as the voice runs it at every sample.
    float process(float mix, const Patch& patch, const RoutingList* routing)
    {
        return processWith(mix, patch, LiveLists{routing});
    }
    // The same with the lists read through `lists` (LiveLists, or sums the voice has
    // computed ahead for the sample).
    template <typename Lists>
    float processWith(float mix, const Patch& patch, const Lists& lists);
    // What processStages works in: each voice's cutoffs, coefficients and dampings of a stage,
    // and the lanes of the filters' inputs, outputs, coefficients and dampings.
    struct StageLanes {
        float cutoff[wideLaneCount][stageLength];
        float coefficients[wideLaneCount][stageLength];
        float dampings[wideLaneCount][stageLength];
        alignas(16) WideLanes input, out1, out2, f, damping;
        alignas(16) WideLanes f2, damping2; // the second filter's, while both run in one loop
    };
    // m samples (at most stageLength) of each of `count` voices (at most wideLaneCount) of one
    // patch through their sections, with the lists' sums of each sample given ahead:
    // the cutoffs, coefficients and dampings of the whole stage first, then each filter and the
    // distortion stage along the stage in turn. The filters and the stage keep state of their
    // own, so each may run its samples before the next takes them; the voices' filters run
    // side by side, one voice in each lane doing the operations of stateVariableStep. With
    // inputInLanes the samples are in lanes.input already. Returns the lanes that hold the
    // output where it ends in lanes (sample j of voice v at [j][v]), or null when it is in
    // samples (a section that ends in the distortion stage, or none with the input in rows).
    static const WideLanes* processStages(VoiceFilter* const* sections, float* const* samples,
                                          const FilterLists* lists, int count, int m, const Patch& patch,
                                          StageLanes& lanes, bool inputInLanes);

    float low1, band1;
    float low2, band2;
    float gain1, gain2;
    // The resonances whose gains gain1 and gain2 hold: a gain is computed again only when its
    // resonance changes (or before the first call).
    unsigned resonance1Bits, resonance2Bits;
    bool gainsSet;
    FilterCoefficient coefficient1, coefficient2;
    VoiceDistortion distortion;

private:
    // What the steps of a sample read from the patch besides the lists.
    struct Settings {
        int mode;
        int output1, output2;
        bool distorts;
        float mix1, mix2;
    };
    static Settings settingsOf(const Patch& patch);
};

// The cutoff range the filters are clamped to.
constexpr float minimumCutoff = 0.002f;
constexpr float maximumCutoff = 0.5f;

inline float clampCutoff(float cutoff)
{
    if (cutoff > maximumCutoff)
        return maximumCutoff;
    if (cutoff < minimumCutoff)
        return minimumCutoff;
    return cutoff;
}

// An empty list adds nothing, not even a zero.
template <typename Lists>
inline float addRouted(float base, const Lists& lists, int target)
{
    return lists.has(target) ? base + lists.sum(target, 0.0f) : base;
}

inline float FilterCoefficient::of(float cutoff)
{
    const unsigned bits = bitsOf(cutoff);
    if (bits != cutoffBits) {
        cutoffBits = bits;
        value = filterCoefficient(cutoff);
    }
    return value;
}

template <typename Real>
inline Real stateVariableStep(Real input, Real gain, Real f, Real damping, int outputCode, Real& low, Real& band)
{
    const Real high = input * gain - low - damping * band;
    band = f * high + band;
    low = f * band + low;
    switch (outputCode) {
    case 1:
        return band;
    case 2:
        return high;
    case 3:
        return low - high;
    case 4:
        return low + high;
    default:
        return low;
    }
}

inline VoiceFilter::Settings VoiceFilter::settingsOf(const Patch& patch)
{
    return {patch.filterMode, patch.filter1Output, patch.filter2Output, patch.voiceDistortion != 0,
            patch.filter1Mix, patch.filter2Mix};
}

template <typename Lists>
inline float VoiceFilter::processWith(float mix, const Patch& patch, const Lists& lists)
{
    const Settings settings = settingsOf(patch);
    if (settings.mode == 0)
        return mix;

    const float cutoff1 = clampCutoff(addRouted(patch.filter1Cutoff, lists, ModulationTarget::Filter1Cutoff));
    const float damping1 = addRouted(patch.filter1Resonance, lists, ModulationTarget::Filter1Resonance);
    float out1 = stateVariableStep(mix, gain1, coefficient1.of(cutoff1), damping1, settings.output1, low1, band1);
    if (settings.distorts) {
        distortion.drive = patch.voiceDistortionDrive;
        distortion.clipSpeed = patch.voiceDistortionClipSpeed;
        float distorted;
        distortion.distort(1, &out1, &distorted);
        out1 = distorted;
    }
    if (settings.mode < 2)
        return out1;

    const float input2 = settings.mode == 2 ? out1 : mix;
    float cutoff2 = patch.filter2Cutoff;
    if (patch.filter2FollowsFilter1)
        cutoff2 = cutoff2 + cutoff1;
    cutoff2 = clampCutoff(addRouted(cutoff2, lists, ModulationTarget::Filter2Cutoff));
    const float damping2 = addRouted(patch.filter2Resonance, lists, ModulationTarget::Filter2Resonance);
    const float out2 = stateVariableStep(input2, gain2, coefficient2.of(cutoff2), damping2, settings.output2, low2, band2);
    if (settings.mode == 2)
        return out2;
    return settings.mix1 * out1 + settings.mix2 * out2;
}

ORVEX_END
