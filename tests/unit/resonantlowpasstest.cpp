/*
 * Checks a two-pole filter with feedback against exact outputs. Cutoff and resonance are set
 * first, updateCoefficients() turns them into a0, a1, b1 and b2, and processSample() then runs on
 * those and on the samples it has kept, so the order of calls matters.
 */
#include "liborvex/effects/resonantlowpass.h"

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
    // A constant input settles where input and feedback balance: 4 * a0 / (1 + b1 + b2), which is
    // 1 here up to rounding.
    EXPECT_NEAR(y, 1.0f, 1e-6f);
}

// Coefficients and first outputs worked out in single precision, the output sum in double:
// pins the order of the coefficient products and that the output is rounded once.
TEST(ResonantLowpass, CoefficientsAndOutputsMatchWorkedValues)
{
    // In the first case the second output is 0.5 * a0 + a1 - b1 * a0, or 0.0715 + 0.2860 + 0.1397
    // = 0.4972.
    struct Case {
        float cutoff, resonance;
        float a0, a1, b1, b2;
        float y[5];
    } cases[] = {
        {0.3f, 0.5f, 0x1.24db9cp-3f, 0x1.24db9cp-2f, -0x1.f455f2p-1f, 0x1.193190p-1f,
         {0x1.24db9cp-3f, 0x1.fd2a52p-2f, 0x1.50b2c2p-1f, 0x1.7a6b28p-2f, 0x1.24b6acp-4f}},
        {1.0f, 1.0f, 0x1.a663b2p-1f, 0x1.a663b2p+0f, 0x1.9e5a14p+0f, 0x1.5cdaa0p-1f,
         {0x1.a663b2p-1f, 0x1.744f64p-1f, -0x1.2e721ap-2f, -0x1.1d2ee8p-6f, 0x1.48a7e4p-1f}},
        {0.0f, 0.0f, 0x1.a289a4p-12f, 0x1.a289a4p-11f, -0x1.fe91d2p+0f, 0x1.fdf4e8p-1f,
         {0x1.a289a4p-12f, 0x1.d6452ep-10f, 0x1.fc6734p-9f, 0x1.85e26ap-8f, 0x1.0cbdc6p-7f}},
    };
    const float input[] = {1.0f, 0.5f, -0.25f, 0.0f, 0.75f};
    for (const Case& c : cases) {
        ResonantLowpass filter;
        filter.cutoff = c.cutoff;
        filter.resonance = c.resonance;
        filter.updateCoefficients();
        EXPECT_EQ(filter.a0, c.a0) << c.cutoff;
        EXPECT_EQ(filter.a1, c.a1) << c.cutoff;
        EXPECT_EQ(filter.b1, c.b1) << c.cutoff;
        EXPECT_EQ(filter.b2, c.b2) << c.cutoff;
        for (int j = 0; j < 5; j++)
            EXPECT_EQ(filter.processSample(input[j]), c.y[j]) << c.cutoff << " sample " << j;
    }
}

} // namespace
