#include "liborvex/voicefilter.h"

#include "liborvex/policy.h"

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

// The coefficients of the cutoffs, through the filter's own cache of the last one.
void coefficientsAlong(float* f, FilterCoefficient& coefficient, const float* cutoff, int m)
{
    FilterCoefficient local = coefficient;
    for (int j = 0; j < m; j++)
        f[j] = local.of(cutoff[j]);
    coefficient = local;
}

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

// The filter's steps along m samples from input to output, its state held in locals.
void stateVariableAlong(const float* input, float* output, int m, float gain, const float* f,
                        const float* damping, int outputCode, float& low, float& band)
{
    float l = low;
    float b = band;
    for (int j = 0; j < m; j++)
        output[j] = stateVariableStep(input[j], gain, f[j], damping[j], outputCode, l, b);
    low = l;
    band = b;
}

} // namespace

void VoiceFilter::processStage(float* samples, int m, const Patch& patch, const FilterLists& lists)
{
    const Settings settings = settingsOf(patch);
    if (settings.mode == 0 || m <= 0)
        return;
    if (settings.distorts) {
        distortion.drive = patch.voiceDistortionDrive;
        distortion.clipSpeed = patch.voiceDistortionClipSpeed;
    }

    float cutoff1[stageLength], f1[stageLength], damping1[stageLength];
    cutoffsAlong(cutoff1, nullptr, patch.filter1Cutoff, lists.cutoff1, m);
    coefficientsAlong(f1, coefficient1, cutoff1, m);
    dampingsAlong(damping1, patch.filter1Resonance, lists.resonance1, m);
    if (settings.mode < 2) {
        stateVariableAlong(samples, samples, m, gain1, f1, damping1, settings.output1, low1, band1);
        if (settings.distorts)
            distortion.distort(m, samples, samples);
        return;
    }

    float out1[stageLength];
    stateVariableAlong(samples, out1, m, gain1, f1, damping1, settings.output1, low1, band1);
    if (settings.distorts)
        distortion.distort(m, out1, out1);

    float cutoff2[stageLength], f2[stageLength], damping2[stageLength];
    if (patch.filter2FollowsFilter1) {
        for (int j = 0; j < m; j++)
            cutoff2[j] = patch.filter2Cutoff + cutoff1[j];
        cutoffsAlong(cutoff2, cutoff2, 0.0f, lists.cutoff2, m);
    } else {
        cutoffsAlong(cutoff2, nullptr, patch.filter2Cutoff, lists.cutoff2, m);
    }
    coefficientsAlong(f2, coefficient2, cutoff2, m);
    dampingsAlong(damping2, patch.filter2Resonance, lists.resonance2, m);
    if (settings.mode == 2) {
        stateVariableAlong(out1, samples, m, gain2, f2, damping2, settings.output2, low2, band2);
        return;
    }
    float out2[stageLength];
    stateVariableAlong(samples, out2, m, gain2, f2, damping2, settings.output2, low2, band2);
    for (int j = 0; j < m; j++)
        samples[j] = settings.mix1 * out1[j] + settings.mix2 * out2[j];
}

ORVEX_END
