#include "liborvex/voicefilter.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

float filterInputGain(float q)
{
    const float angle = fpow(q, 0.1f) * 0.5f * 3.1415927f;
    return fsqrt(fcos(angle) + 0.01f);
}

VoiceFilter::VoiceFilter() : low1(0.0f), band1(0.0f), low2(0.0f), band2(0.0f), gain1(0.0f), gain2(0.0f) {}

void VoiceFilter::updateInputGains(const Patch& patch)
{
    gain1 = filterInputGain(patch.filter1Resonance);
    gain2 = filterInputGain(patch.filter2Resonance);
}

ORVEX_END
