/*
 * Turns a pan position into two gains, and bends samples into a bounded curve.
 */
#include "liborvex/mixfunctions.h"

ORVEX_BEGIN

PanGains panGains(float pan)
{
    double p = pan;
    PanGains gains;
    gains.left = static_cast<float>(p >= 0 ? 1.0 - p : 1.0);
    gains.right = static_cast<float>(p <= 0 ? 1.0 + p : 1.0);
    return gains;
}

float softClip(float x)
{
    if (x < -3.0f)
        return -1.0f;
    if (x > 3.0f)
        return 1.0f;
    long double v = x;
    // At v = 3 this is 108 / 108 = 1, so the curve meets the limits without a jump.
    return static_cast<float>(v * (v * v + 27.0L) / (9.0L * v * v + 27.0L));
}

ORVEX_END
