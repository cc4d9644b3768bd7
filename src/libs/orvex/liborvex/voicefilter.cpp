#include "liborvex/voicefilter.h"

#include "liborvex/policy.h"
#include "liborvex/smallanglesine.h"

#include <string.h>

ORVEX_BEGIN

namespace {

constexpr float minimumCutoff = 0.002f;
constexpr float maximumCutoff = 0.5f;

float clampCutoff(float cutoff)
{
    if (cutoff > maximumCutoff)
        return maximumCutoff;
    if (cutoff < minimumCutoff)
        return minimumCutoff;
    return cutoff;
}

// An empty list adds nothing, not even a zero.
float addRouted(float base, const RoutingList& list)
{
    return list.isEmpty() ? base : base + routingSum(list, 0.0f);
}

} // namespace

float filterInputGain(float q)
{
    const float angle = fpow(q, 0.1f) * 0.5f * 3.1415927f;
    return fsqrt(fcos(angle) + 0.01f);
}

float filterCoefficient(float cutoff)
{
    // c in 0.002..0.5 keeps the coefficient in 0.0031..0.7654, where the loop is stable.
    return 2.0f * filterSine(cutoff * 0.7853982f);
}

float FilterCoefficient::of(float cutoff)
{
    unsigned bits;
    memcpy(&bits, &cutoff, sizeof bits);
    if (bits != cutoffBits) {
        cutoffBits = bits;
        value = filterCoefficient(cutoff);
    }
    return value;
}

float stateVariableStep(float input, float gain, float f, float damping, int outputCode, float& low, float& band)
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

VoiceFilter::VoiceFilter() : low1(0.0f), band1(0.0f), low2(0.0f), band2(0.0f), gain1(0.0f), gain2(0.0f) {}

void VoiceFilter::updateInputGains(const Patch& patch)
{
    gain1 = filterInputGain(patch.filter1Resonance);
    gain2 = filterInputGain(patch.filter2Resonance);
}

float VoiceFilter::process(float mix, const Patch& patch, const RoutingList* routing)
{
    const int mode = patch.filterMode;
    if (mode == 0)
        return mix;

    const float cutoff1 = clampCutoff(addRouted(patch.filter1Cutoff, routing[ModulationTarget::Filter1Cutoff]));
    const float damping1 = addRouted(patch.filter1Resonance, routing[ModulationTarget::Filter1Resonance]);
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
    cutoff2 = clampCutoff(addRouted(cutoff2, routing[ModulationTarget::Filter2Cutoff]));
    const float damping2 = addRouted(patch.filter2Resonance, routing[ModulationTarget::Filter2Resonance]);
    const float out2 = stateVariableStep(input2, gain2, coefficient2.of(cutoff2), damping2, patch.filter2Output, low2, band2);
    if (mode == 2)
        return out2;
    return patch.filter1Mix * out1 + patch.filter2Mix * out2;
}

ORVEX_END
