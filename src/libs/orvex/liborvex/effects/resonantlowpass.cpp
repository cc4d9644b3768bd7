/*
 * Derives the two-pole lowpass's coefficients by the bilinear transform.
 */
#include "liborvex/effects/resonantlowpass.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

void ResonantLowpass::updateCoefficients()
{
    // The 0.1 keeps some damping at resonance 0, so b2 stays below 1.
    float r = resonance * 1.3f + 0.1f;
    float w = cutoff * 1.4137167f + 0.02f; // 0.45 pi: the corner stays below Nyquist
    float c = 1.0f / ftan(w);
    float cc = c * c;
    a0 = 1.0f / (r * c + 1.0f + cc);
    a1 = 2.0f * a0;
    b1 = 2.0f * (1.0f - cc) * a0;
    b2 = (1.0f - r * c + cc) * a0;
    x1 = x2 = y1 = y2 = 0;
}

ORVEX_END
