// The mini variant's numeric rules: conversions to the nearest integer (ties to even), floor by
// truncation, the velocity scale, and the math functions on the x87 instructions.
#include "liborvex/policy.h"

#include <gtest/gtest.h>

#include "unit/wrapphasecheck.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace Orvex;

namespace {

TEST(MiniNumbers, FloatToIntRoundsToNearestEvenAndSaturates)
{
    struct Case {
        double x;
        int expected;
    } cases[] = {{2.5, 2},
                 {3.5, 4},
                 {-2.5, -2},
                 {-3.5, -4},
                 {16383.5, 16384},
                 {-16383.5, -16384},
                 {0.49999, 0},
                 {4409.98990, 4410},
                 {1e10, INT_MAX},
                 {-1e10, INT_MIN},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(toInt(c.x), c.expected) << c.x;
    EXPECT_EQ(toInt(0.5f * 32767.0f), 16384);
    EXPECT_EQ(toInt(0.25f * 32767.0f), 8192);
}

TEST(MiniNumbers, FloorTruncatesTowardZero)
{
    EXPECT_EQ(floorF(2.75f), 2.0f);
    EXPECT_EQ(floorF(-2.25f), -2.0f);
    EXPECT_EQ(floorD(-0.5), 0.0);
}

TEST(MiniNumbers, VelocityIsTheValueTimesTheFloatReciprocal)
{
    for (int value : {0, 1, 127, 200, 255})
        EXPECT_EQ(noteVelocity(value), static_cast<float>(value) * (1.0f / 255.0f)) << value;
}

// The x87 results, rounded to float, against the same functions in extended precision from the
// C library: the power over the bases the engine uses and a sweep of exponents, the circular
// functions over several periods either side of zero.
TEST(MiniMath, X87FunctionsMatchExtendedPrecisionReferences)
{
    const float bases[] = {10.0f, 2.7182817f, 2.0f, 10000000.0f, 1.0594631f, 0.5f, 1e-3f, 0.9f};
    int mismatches = 0;
    for (float base : bases) {
        for (float e = -40.0f; e <= 40.0f; e += 0.0131f) {
            float expected = static_cast<float>(powl(base, e));
            float got = fpow(base, e);
            if (got != expected && !(std::isinf(got) && std::isinf(expected))) {
                ADD_FAILURE() << "pow(" << base << ", " << e << ") = " << got << ", not " << expected;
                if (++mismatches > 10)
                    return;
            }
        }
    }
    for (float x = -60.0f; x <= 60.0f; x += 0.00731f) {
        ASSERT_EQ(fsin(x), static_cast<float>(sinl(x))) << x;
        ASSERT_EQ(fcos(x), static_cast<float>(cosl(x))) << x;
        ASSERT_EQ(ftan(x), static_cast<float>(tanl(x))) << x;
    }
    for (float x = 0.0f; x < 1000.0f; x += 0.0137f)
        ASSERT_EQ(fsqrt(x), static_cast<float>(sqrtl(x))) << x;
}

TEST(MiniMath, X87PowerOfExactCases)
{
    EXPECT_EQ(fpow(2.0f, 4.0f), 16.0f);
    EXPECT_EQ(fpow(2.0f, -10.0f), 1.0f / 1024.0f);
    EXPECT_EQ(fpow(2.0f, 0.0f), 1.0f);
    EXPECT_EQ(fpow(10.0f, 1.0f), 10.0f);
    EXPECT_EQ(fpow(1.0f, 123.0f), 1.0f);
    EXPECT_EQ(fpow(2.0f, 0.5f), static_cast<float>(sqrtl(2.0L)));
    EXPECT_EQ(fsqrt(0.0f), 0.0f);
    EXPECT_EQ(fsin(0.0f), 0.0f);
    EXPECT_EQ(fcos(0.0f), 1.0f);
    EXPECT_EQ(ftan(0.0f), 0.0f);
}

} // namespace

namespace {

TEST(MiniMath, TangentOfAnglesBeyondReductionIsNaN)
{
    for (float x : {9.3e18f, -1e30f, INFINITY, NAN})
        EXPECT_TRUE(std::isnan(ftan(x))) << x;
    // The register stack is intact afterwards: later x87 results are still right.
    EXPECT_EQ(ftan(0.5f), static_cast<float>(tanl(0.5L)));
    EXPECT_EQ(fsqrt(2.0f), static_cast<float>(sqrtl(2.0L)));
}

TEST(MiniNumbers, WrapPhaseIsThePhaseMinusItsFloor) { expectWrapPhaseIsXMinusItsFloor(); }

} // namespace
