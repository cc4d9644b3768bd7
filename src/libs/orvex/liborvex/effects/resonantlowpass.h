#pragma once
// Two-pole lowpass shared by the tape echo and the distortion. Unity gain at 0 Hz; the
// corner runs from about 280 Hz (cutoff 0) to about 20 kHz (cutoff 1).
#include "liborvex/variant.h"

ORVEX_BEGIN

class ResonantLowpass {
public:
    // Recomputes the coefficients from cutoff and resonance and clears the history.
    void updateCoefficients();
    float processSample(float x)
    {
        float y = static_cast<float>(static_cast<double>(a0) * x + static_cast<double>(a1) * x1 +
                                     static_cast<double>(a0) * x2 - static_cast<double>(b1) * y1 -
                                     static_cast<double>(b2) * y2);
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x;
        return y;
    }

    // Read only by updateCoefficients: a change is heard once the owner calls it.
    float cutoff = 0;    // 0..1
    float resonance = 0; // 0..1, larger is less resonant
    // Derived by updateCoefficients.
    float a0 = 0, a1 = 0;
    float b1 = 0, b2 = 0;
    // State.
    float x1 = 0, x2 = 0;
    float y1 = 0, y2 = 0;
};

ORVEX_END
