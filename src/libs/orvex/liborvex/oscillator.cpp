#include "liborvex/oscillator.h"

#include "liborvex/policy.h"
#include "liborvex/random.h"

ORVEX_BEGIN

// The shape moves a split point s through the cycle: [0, s) is stretched onto the first half
// of the warped cycle and [s, 1) onto the second, so shape 0 leaves the phase as it is and
// the square's high part lasts the fraction s of the cycle.
static double warpedPhase(double p, float shape)
{
    float s = shape * 0.5f + 0.5f;
    if (s > p)
        return p / s * 0.5;
    return (p - s) / (1.0 - s) * 0.5 + 0.5;
}

float waveform(double p, int code, float shape)
{
    switch (code) {
    case waveSine: {
        float t = static_cast<float>(warpedPhase(p, shape));
        return fsin(t * 6.2831854820251465f);
    }
    case waveSquare:
        return warpedPhase(p, shape) < 0.5 ? 1.0f : -1.0f;
    case waveSaw:
        return static_cast<float>(warpedPhase(p, shape) * 2.0 - 1.0);
    case waveTriangle: {
        double w = warpedPhase(p, shape);
        if (w < 0.5)
            return 1.0f - static_cast<float>(w * 4.0);
        return static_cast<float>((w - 0.5) * 4.0) - 1.0f;
    }
    case waveNoise:
        return noiseRandom.next();
    case wavePulse: {
        // Three levels on the raw phase: +1 for the first e of the cycle, -1 for e from the
        // middle on, 0 between; the shape widens both parts together.
        double e = (static_cast<double>(shape) + 1.0) * 0.25;
        if (p < e)
            return 1.0f;
        if (p >= 0.5 && p < 0.5 + e)
            return -1.0f;
        return 0.0f;
    }
    default:
        return 0.0f;
    }
}

ORVEX_END
