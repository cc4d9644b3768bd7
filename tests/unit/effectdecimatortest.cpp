#include "liborvex/effects/effectdecimator.h"

#include "chaineffectinput.h"
#include "liborvex/policy.h"

#include <cstring>

#include <gtest/gtest.h>

using Orvex::EffectDecimator;

namespace {

struct DecimatorFixture : ChainEffectFixture<EffectDecimator> {
    EffectDecimator& decimator = *node;
};

TEST_F(DecimatorFixture, DefaultsTruncateBothSignsToSixteenthsEverySample)
{
    EXPECT_EQ(decimator.type, 7);
    std::vector<float> out = run({0.3f, -0.3f, 0.999f, -0.05f, 0.0625f, 1.7f});
    EXPECT_EQ(out, (std::vector<float>{0.25f, -0.25f, 0.9375f, -0.0f, 0.0625f, 1.6875f}));
    // Needed because -0.0f == 0.0f, so the vector comparison above can't see the sign. -0.05 * 16
    // = -0.8 truncates to negative zero.
    EXPECT_TRUE(std::signbit(out[3]));
}

// The period is 1024 samples and the counter starts at 0, so the first capture comes at index
// 1023. Until then the output is the initial held value, 0. Later captures follow at 2047 and
// 3071.
TEST_F(DecimatorFixture, RateZeroHoldsForTheLongestPeriod)
{
    decimator.rate = 0;
    decimator.bits = 32;
    std::vector<float> input = noise(4000);
    std::vector<float> out = run(input, 700);
    for (int j = 0; j < 1023; j++)
        ASSERT_EQ(out[j], 0.0f) << j;
    for (int j = 1023; j < 2047; j++)
        ASSERT_EQ(out[j], input[1023]) << j;
    for (int j = 2047; j < 3071; j++)
        ASSERT_EQ(out[j], input[2047]) << j;
    EXPECT_EQ(out[3071], input[3071]);
}

TEST_F(DecimatorFixture, ShorterPeriodCapturesWhenTheCounterReachesIt)
{
    decimator.rate = 0;
    decimator.bits = 32;
    run(std::vector<float>(10, 0.5f));
    EXPECT_EQ(decimator.holdCounter, 10);
    decimator.rate = 0.75f; // period floor(2^2.5) = 5, the counter is already past it
    std::vector<float> out = run({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f});
    // The counter is at 10, so 0.1 is captured at once and the count restarts; the next capture is
    // five samples later, at 0.6.
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.6f, 0.6f}));
}

// The formula gives a period of 0 here, which the counter has passed at every sample.
TEST_F(DecimatorFixture, RateAboveOneCapturesEverySample)
{
    decimator.rate = 1.5f;
    decimator.bits = 32;
    std::vector<float> input = noise(100);
    EXPECT_EQ(run(input), input);
}

struct BitsCase {
    float bits;
    std::vector<float> input;
    std::vector<float> expected;
};

TEST_F(DecimatorFixture, BitsSetTheGrid)
{
    // Truncation goes toward zero, as in -2.5 to -2 with a step of 1, or 0.3 * 256 = 76.8 to 76.
    // From 32 bits on the grid is bypassed: -1e-30 would otherwise become zero.
    const BitsCase cases[] = {
        {0, {0.999f, -0.999f, 1.5f, -2.5f}, {0.0f, -0.0f, 1.0f, -2.0f}},
        {1, {0.7f, -0.7f, 0.49f}, {0.5f, -0.5f, 0.0f}},
        {8, {0.3f}, {76.0f / 256.0f}},
        {31.9f, {0.3f}, {0.3f}},
        {32, {0.3f, -1e-30f, 5.0f}, {0.3f, -1e-30f, 5.0f}},
        {100, {0.123456f}, {0.123456f}},
    };
    for (const BitsCase& c : cases) {
        decimator.bits = c.bits;
        EXPECT_EQ(run(c.input), c.expected) << c.bits;
    }
}

TEST_F(DecimatorFixture, RegistersTwoEntries)
{
    Orvex::ParameterDestination table[Orvex::parameterTableSize] = {};
    decimator.firstControllerIndex = 0;
    decimator.registerParameters(table);
    EXPECT_EQ(table[0].targets[0], &decimator.rate);
    EXPECT_EQ(table[0].minimum, 0.0f);
    EXPECT_EQ(table[0].maximum, 1.0f);
    EXPECT_EQ(table[1].targets[9], &decimator.bits);
    EXPECT_EQ(table[1].minimum, 1.0f);
    EXPECT_EQ(table[1].maximum, 32.0f);
    EXPECT_EQ(table[1].range, 31.0f);
    // The table starts zeroed, so a null target here shows that nothing was registered past the
    // second entry.
    EXPECT_EQ(table[2].targets[0], nullptr);
}

TEST(Decimator, SplitCallsGiveTheSameSamples)
{
    expectSplitInvariant<EffectDecimator>(
        [](EffectDecimator& d) {
            d.rate = 0.3f;
            d.bits = 6;
        },
        noise(8820), 1500);
}

// The rules sample by sample: capture when the counter reaches the period, then the magnitude
// floored on the grid, divided by the grid and signed.
struct PlainDecimator {
    float held = 0.0f;
    int counter = 0;
    float step(float x, float rate, float bits)
    {
        const float scale = Orvex::fpow(2.0f, bits);
        const int period = Orvex::toInt(Orvex::floorF(Orvex::fpow(2.0f, (1.0f - rate) * 10.0f)));
        if (++counter >= period) {
            held = x;
            counter = 0;
        }
        float u = held;
        if (!(bits < 32.0f))
            return u;
        float sign = 1.0f;
        if (u < 0.0f) {
            sign = -1.0f;
            u = -u;
        }
        return Orvex::floorF(u * scale) / scale * sign;
    }
};

// The same bits, or both NaN: which NaN a product with -1 gives is the compiler's choice
// (clang makes it a negation), in the rules as much as in the node.
bool sameSample(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

// Every sample put on the grid four at a time, and runs of a held value written four at a
// time, against the rules: samples of both signs at and between grid points, both zeros, the
// subnormals, values whole already, the infinities and NaNs; grids of powers of two (a
// product), of other steps (a quotient), of whole units and of an infinite or vanishing step;
// periods of 1 and more; calls of lengths that are not multiples of four, the grid changing
// between them.
TEST(Decimator, LanesAgreeWithTheRulesSampleBySample)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> input = noise(3000);
    const float special[] = {0.0f, -0.0f, 0.25f, -0.25f, 0.2500001f, 1e-45f, -1e-45f, 1e-39f, 8388608.5f,
                             -8388609.0f, 3e38f, inf, -inf, nan, -nan, 0.999f, -0.999f, 1.5f};
    for (size_t i = 0; i < input.size(); i += 7)
        input[i] = special[(i / 7) % (sizeof special / sizeof special[0])];
    const float bitsCases[] = {4, 10, 0, 1, 23, 24, 31.9f, -0.5f, 2.3f, 127, 128, -149, -150, 32};
    const float rates[] = {1, 0.7f, 0.9f, 1.5f};
    const int calls[] = {13, 1, 441, 6, 1000};
    for (float rate : rates)
        for (float bits : bitsCases) {
            TestInput source;
            EffectDecimator decimator;
            decimator.inputs.add(&source);
            PlainDecimator plain;
            size_t at = 0;
            for (int c = 0; at < input.size(); c++) {
                const int frames = std::min<int>(calls[c % 5], static_cast<int>(input.size() - at));
                // Every other call on a grid of its own.
                decimator.rate = rate;
                decimator.bits = c % 2 ? bits : 7.0f;
                std::copy(input.begin() + at, input.begin() + at + frames, source.samples());
                decimator.process(frames);
                for (int j = 0; j < frames; j++) {
                    const float expected = plain.step(input[at + j], decimator.rate, decimator.bits);
                    ASSERT_TRUE(sameSample(decimator.output.data()[j], expected))
                        << "rate " << rate << " bits " << decimator.bits << " sample " << at + j << " input "
                        << input[at + j] << ": " << decimator.output.data()[j] << " instead of " << expected;
                }
                at += frames;
            }
        }
}

TEST(Decimator, HostileParametersFinish)
{
    TestInput source;
    std::vector<float> input = noise(8820);
    std::copy(input.begin(), input.end(), source.samples());
    float EffectDecimator::*parameters[] = {&EffectDecimator::rate, &EffectDecimator::bits};
    for (auto parameter : parameters) {
        for (float value : hostileValues()) {
            EffectDecimator decimator;
            decimator.inputs.add(&source);
            decimator.*parameter = value;
            decimator.process(8820);
            decimator.process(8820);
            // A counter driven below 0 would delay the next capture, so it must stay non-negative
            // whatever the parameter value.
            ASSERT_GE(decimator.holdCounter, 0) << value;
        }
    }
}

} // namespace
