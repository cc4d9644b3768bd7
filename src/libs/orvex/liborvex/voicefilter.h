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

// The filter's coefficient f = 2 sin(c pi/4) for a clamped cutoff c.
float filterCoefficient(float cutoff);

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
    float process(float mix, const Patch& patch, const RoutingList* routing);

    float low1, band1;
    float low2, band2;
    float gain1, gain2;
    FilterCoefficient coefficient1, coefficient2;
    VoiceDistortion distortion;
};

ORVEX_END
