// The mini variant's power is 2^(y * log2 x) on the x87 unit; these pin it against that
// formula in extended precision, including the base 0 that a resonance of 0 reaches.
#include "liborvex/policy.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orvex;

namespace {

float twoToTheLogProduct(float base, float exponent)
{
    return static_cast<float>(exp2l(static_cast<long double>(exponent) * log2l(static_cast<long double>(base))));
}

TEST(MiniPower, IsTwoToTheExponentTimesTheLogOfTheBase)
{
    const float cases[][2] = {
        {1.0594631f, 69.0f}, {1.0594631f, 60.0f},  {1.0594631f, -3.25f}, {1.0594631f, 127.5f},
        {0.1f, 0.1f},        {0.5f, 0.1f},         {0.9f, 0.1f},         {10000000.0f, -0.3f},
        {10000000.0f, 0.25f}, {10.0f, -0.35f},     {2.7182817f, -0.02267574f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fpow(c[0], c[1]), twoToTheLogProduct(c[0], c[1])) << c[0] << " ^ " << c[1];
}

TEST(MiniPower, OfZeroIsZeroOrInfinityAsTheExponentsSignSays)
{
    EXPECT_EQ(fpow(0.0f, 0.1f), 0.0f);
    EXPECT_EQ(fpow(0.0f, 2.0f), 0.0f);
    EXPECT_EQ(fpow(0.0f, -1.0f), INFINITY);
    EXPECT_EQ(fpow(2.7182817f, -INFINITY), 0.0f);
    EXPECT_EQ(fpow(10.0f, INFINITY), INFINITY);
}

} // namespace
