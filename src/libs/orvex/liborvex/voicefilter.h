#pragma once
// The filter section of a voice: two state-variable filters (Chamberlin: two integrators
// with lowpass and bandpass state), none, one, serial or parallel, with an optional
// distortion stage after the first. Cutoffs and resonances are read every sample.
#include "liborvex/voicedistortion.h"
#include "liborvex/modulationlink.h"
#include "liborvex/patch.h"
#include "liborvex/floatbits.h"
#include "liborvex/smallanglesine.h"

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

// One filter step with coefficient f; returns the output that `outputCode` selects (0 low, 1 band, 2 high,
// 3 low - high, 4 low + high; any other code low).
float stateVariableStep(float input, float gain, float f, float damping, int outputCode, float& low, float& band);

class VoiceFilter {
public:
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

    float low1, band1;
    float low2, band2;
    float gain1, gain2;
    // The resonances whose gains gain1 and gain2 hold: a gain is computed again only when its
    // resonance changes (or before the first call).
    unsigned resonance1Bits, resonance2Bits;
    bool gainsSet;
    FilterCoefficient coefficient1, coefficient2;
    VoiceDistortion distortion;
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

inline float stateVariableStep(float input, float gain, float f, float damping, int outputCode, float& low, float& band)
{
    const float high = input * gain - low - damping * band;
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

template <typename Lists>
inline float VoiceFilter::processWith(float mix, const Patch& patch, const Lists& lists)
{
    const int mode = patch.filterMode;
    if (mode == 0)
        return mix;

    const float cutoff1 = clampCutoff(addRouted(patch.filter1Cutoff, lists, ModulationTarget::Filter1Cutoff));
    const float damping1 = addRouted(patch.filter1Resonance, lists, ModulationTarget::Filter1Resonance);
    float out1 = stateVariableStep(mix, gain1, coefficient1.of(cutoff1), damping1, patch.filter1Output, low1, band1);
    if (patch.voiceDistortion) {
        distortion.drive = patch.voiceDistortionDrive;
        distortion.clipSpeed = patch.voiceDistortionClipSpeed;
        float distorted;
        distortion.distort(1, &out1, &distorted);
        out1 = distorted;
    }
    if (mode < 2)
        return out1;

    const float input2 = mode == 2 ? out1 : mix;
    float cutoff2 = patch.filter2Cutoff;
    if (patch.filter2FollowsFilter1)
        cutoff2 = cutoff2 + cutoff1;
    cutoff2 = clampCutoff(addRouted(cutoff2, lists, ModulationTarget::Filter2Cutoff));
    const float damping2 = addRouted(patch.filter2Resonance, lists, ModulationTarget::Filter2Resonance);
    const float out2 = stateVariableStep(input2, gain2, coefficient2.of(cutoff2), damping2, patch.filter2Output, low2, band2);
    if (mode == 2)
        return out2;
    return patch.filter1Mix * out1 + patch.filter2Mix * out2;
}

ORVEX_END
