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

// x (x^2 + 27) / (9 x^2 + 27), saturating at +-1 beyond +-3. The rule evaluates it in extended
// precision; in double it rounds to the same float for every float in [-3, 3] and every NaN,
// as tests/tools/replacementcheck.cpp finds, and takes a third of the time.
inline float softClip(float x)
{
    if (x < -3.0f)
        return -1.0f;
    if (x > 3.0f)
        return 1.0f;
    double v = x;
    return static_cast<float>(v * (v * v + 27.0) / (9.0 * v * v + 27.0));
}

ORVEX_END
