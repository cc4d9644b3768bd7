// The player variant's numeric rules: truncating conversions, a true floor, the velocity scale.
#include "liborvex/policy.h"

#include <gtest/gtest.h>

#include "unit/wrapphasecheck.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace Orvex;

namespace {

TEST(PlayerNumbers, FloatToIntTruncatesAndSaturates)
{
    // Values beyond the int range go to the nearest limit and NaN gives 0, results a plain cast
    // would leave undefined. Truncation is towards zero, so -2.5 gives -2.
    struct Case {
        double x;
        int expected;
    } cases[] = {{2.5, 2},
                 {-2.5, -2},
                 {3.999, 3},
                 {-0.75, 0},
                 {4409.98990, 4409},
                 {1e10, INT_MAX},
                 {-1e10, INT_MIN},
                 {std::numeric_limits<double>::infinity(), INT_MAX},
                 {-std::numeric_limits<double>::infinity(), INT_MIN},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(toInt(c.x), c.expected) << c.x;
        // The float overload is checked only for NaN and magnitudes below 1e9; the saturating rows
        // go through the double overload alone.
        if (std::isnan(c.x) || std::fabs(c.x) < 1e9) {
            EXPECT_EQ(toInt(static_cast<float>(c.x)), c.expected) << c.x;
        }
    }
}

TEST(PlayerNumbers, FloorIsTheLargestWholeNumberNotAbove)
{
    EXPECT_EQ(floorF(2.75f), 2.0f);
    EXPECT_EQ(floorF(-2.25f), -3.0f);
    EXPECT_EQ(floorF(-0.0f), 0.0f);
    // Truncation would give 0 here; a true floor goes down to -1 however small the negative value.
    EXPECT_EQ(floorD(-1e-9), -1.0);
}

TEST(PlayerNumbers, VelocityIsTheValueOver255RoundedOnce)
{
    // The division is done in double and rounded to float once, so the comparison can be exact.
    for (int value : {0, 1, 127, 200, 255})
        EXPECT_EQ(noteVelocity(value), static_cast<float>(value / 255.0)) << value;
    EXPECT_EQ(noteVelocity(255), 1.0f);
}

TEST(PlayerNumbers, WrapPhaseIsThePhaseMinusItsFloor) { expectWrapPhaseIsXMinusItsFloor(); }

} // namespace
