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

ORVEX_END
