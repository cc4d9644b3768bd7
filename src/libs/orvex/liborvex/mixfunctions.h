#pragma once
// The two curves of the mix stage that the voice shares: the pan law, which the voice also
// uses for its oscillator/string balance, and the soft saturator.
#include "liborvex/variant.h"

ORVEX_BEGIN

struct PanGains {
    float left;
    float right;
};
// The pan law: no attenuation at the centre, the far side silent at +-1.
PanGains panGains(float pan);

// x (x^2 + 27) / (9 x^2 + 27), saturating at +-1 beyond +-3; computed in extended precision.
float softClip(float x);

ORVEX_END
