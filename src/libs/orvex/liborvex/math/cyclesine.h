#pragma once
// The sine of an oscillator's angle, fsin(x) for x above 0 up to 6.2831855 (a phase in [0, 1)
// times 2 pi in float), as a polynomial in double. The angle is folded into -pi/2..pi/2 first:
// pi - x and x - 2 pi are exact in double for those x (each is a difference of two numbers
// within a factor of two), and the low parts of pi and 2 pi are added after. The Taylor
// series to y^23 is then far more precise than a float, so rounding it once gives the bits of
// fsin at a fraction of the cost. tests/replacementchecks/replacementcheck compares the two for every float
// of the range in both variants (the C library's sin and the x87 fsin); outside it fsin itself
// is used.
#include "liborvex/policy.h"

ORVEX_BEGIN

constexpr float cycleAngleHighest = 6.2831855f; // the angle of a phase that rounds to 1.0f

// The series of cycleSine in double for a folded angle y in -pi/2..pi/2, y a double or a
// vector of doubles (each lane doing the same operations).
template <typename Real>
inline Real cycleSeries(Real y)
{
    // Estrin's scheme, as in the filter's sine: pairs of terms in independent products.
    const Real y2 = y * y;
    const Real y4 = y2 * y2;
    const Real y8 = y4 * y4;
    const Real y16 = y8 * y8;
    const Real q0 = -1.0 / 6.0 + y2 * (1.0 / 120.0);
    const Real q1 = -1.0 / 5040.0 + y2 * (1.0 / 362880.0);
    const Real q2 = -1.0 / 39916800.0 + y2 * (1.0 / 6227020800.0);
    const Real q3 = -1.0 / 1307674368000.0 + y2 * (1.0 / 355687428096000.0);
    const Real q4 = -1.0 / 121645100408832000.0 + y2 * (1.0 / 51090942171709440000.0);
    const double q5 = -1.0 / 25852016738884976640000.0;
    const Real p = ((q0 + y4 * q1) + y8 * (q2 + y4 * q3)) + y16 * (q4 + y4 * q5);
    return y + y * y2 * p;
}

// The fold's bounds and the low parts of pi and 2 pi added after the exact differences.
constexpr double cycleFoldFirst = 1.5707963267948966;
constexpr double cycleFoldSecond = 4.71238898038469;
constexpr double piLow = 1.2246467991473532e-16;
constexpr double twoPiLow = 2.4492935982947064e-16;

// sin(x) rounded once to float, for x above 0 up to cycleAngleHighest.
inline float cycleSine(float angle)
{
    const double x = angle;
    double y;
    if (x <= cycleFoldFirst)
        y = x;
    else if (x <= cycleFoldSecond)
        y = (3.141592653589793 - x) + piLow;
    else
        y = (x - 6.283185307179586) - twoPiLow;
    return static_cast<float>(cycleSeries(y));
}

// fsin(x) for every x: the polynomial inside its range, fsin outside it (zeros and NaN
// included: the polynomial would give +0 for -0).
inline float oscillatorSine(float angle)
{
    if (angle > 0.0f && angle <= cycleAngleHighest)
        return cycleSine(angle);
    return fsin(angle);
}

ORVEX_END
