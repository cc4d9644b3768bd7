#pragma once
// The sine of the voice filter's coefficient, 2 sin(c pi/4) for a cutoff c in 0.002..0.5, as
// a polynomial in double: the angles stay below pi/8, where the Taylor series to x^15 is far
// more precise than a float, so rounding it once gives the bits of fsin at a fifth of the
// cost. tests/replacementchecks/replacementcheck compares the two for every float of that range in both
// variants (the C library's sin and the x87 fsin); outside it fsin itself is used.
#include "liborvex/policy.h"

ORVEX_BEGIN

// The angles a clamped cutoff gives: 0.002 x pi/4 and 0.5 x pi/4, each rounded to float.
constexpr float smallAngleLowest = 0.002f * 0.7853982f;
constexpr float smallAngleHighest = 0.5f * 0.7853982f;

// The series of smallAngleSine in double, for x a double or a vector of doubles (each lane
// doing the same operations).
template <typename Real>
inline Real smallAngleSeries(Real x)
{
    // Estrin's scheme: the terms in pairs of independent products, so the few multiplications
    // in a row, not all seven, set the time it takes.
    const Real x2 = x * x;
    const Real x4 = x2 * x2;
    const Real x8 = x4 * x4;
    const Real low = (-1.0 / 6.0 + x2 * (1.0 / 120.0)) + x4 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0));
    const Real high = (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0)) + x4 * (-1.0 / 1307674368000.0);
    return x + x * x2 * (low + x8 * high);
}

// sin(x) rounded once to float, for x from smallAngleLowest to smallAngleHighest.
inline float smallAngleSine(float angle) { return static_cast<float>(smallAngleSeries(static_cast<double>(angle))); }

// fsin(x) for every x: the polynomial inside its range, fsin outside it (NaN included).
inline float filterSine(float angle)
{
    if (angle >= smallAngleLowest && angle <= smallAngleHighest)
        return smallAngleSine(angle);
    return fsin(angle);
}

ORVEX_END
