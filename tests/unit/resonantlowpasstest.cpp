#include "liborvex/resonantlowpass.h"

#include <gtest/gtest.h>

using namespace Orvex;

namespace {

TEST(ResonantLowpass, FirstOutputIsA0AndDcSettlesAtOne)
{
    ResonantLowpass filter;
    filter.cutoff = 0.3f;
    filter.resonance = 0.5f;
    filter.updateCoefficients();
    EXPECT_EQ(filter.processSample(1.0f), filter.a0);
    float y = 0;
    for (int i = 0; i < 20000; i++)
        y = filter.processSample(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);
}

} // namespace
