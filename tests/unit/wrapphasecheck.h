#pragma once
// wrapPhase against x - floorD(x), bit for bit, for the variant of the test that includes it:
// the short paths below 2, both zeros, the bounds, and what takes the library floor.
#include "liborvex/policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

inline void expectWrapPhaseIsXMinusItsFloor()
{
    using namespace Orvex;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[] = {0.0, -0.0, 0x1p-1074, 0.25, 0.9999999999999999, 1.0, 1.5, 1.9999999999999998, 2.0, 2.5,
                            1e300, -0.25, -1.0, -1.5, inf, -inf, nan, -nan};
    for (double x : cases) {
        const double expected = x - floorD(x);
        const double wrapped = wrapPhase(x);
        EXPECT_EQ(0, std::memcmp(&expected, &wrapped, sizeof expected)) << "double " << x;
        const float xf = static_cast<float>(x);
        const float expectedF = xf - floorF(xf);
        const float wrappedF = wrapPhase(xf);
        EXPECT_EQ(0, std::memcmp(&expectedF, &wrappedF, sizeof expectedF)) << "float " << xf;
    }
}
