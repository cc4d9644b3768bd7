#include "liborvex/effects/mixfunctions.h"

ORVEX_BEGIN

PanGains panGains(float pan)
{
    double p = pan;
    PanGains gains;
    gains.left = static_cast<float>(p >= 0 ? 1.0 - p : 1.0);
    gains.right = static_cast<float>(p <= 0 ? 1.0 + p : 1.0);
    return gains;
}

ORVEX_END
