#pragma once
// The filter section of a voice: two state-variable filters (Chamberlin: two integrators
// with lowpass and bandpass state), none, one, serial or parallel, with an optional
// distortion stage after the first. Cutoffs and resonances are read every sample.
#include "liborvex/voicedistortion.h"
#include "liborvex/modulationlink.h"
#include "liborvex/patch.h"

ORVEX_BEGIN

// Input gain of a filter of damping q; also its lowpass gain at 0 Hz.
float filterInputGain(float q);

// One filter step; returns the output that `outputCode` selects (0 low, 1 band, 2 high,
// 3 low - high, 4 low + high; any other code low).
float stateVariableStep(float input, float gain, float cutoff, float damping, int outputCode, float& low, float& band);

class VoiceFilter {
public:
    VoiceFilter();

    // From the patch resonances without routing, once per render call.
    void updateInputGains(const Patch& patch);
    // One sample of the voice's mix through the section; routing is the voice's 21 lists.
    float process(float mix, const Patch& patch, const RoutingList* routing);

    float low1, band1;
    float low2, band2;
    float gain1, gain2;
    VoiceDistortion distortion;
};

ORVEX_END
