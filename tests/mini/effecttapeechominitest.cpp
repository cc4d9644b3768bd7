// The tape echo's head distances and read positions under the mini variant's conversion:
// nearest integer, ties to even, in place of truncation.
#include "liborvex/effects/effectdecimator.h"
#include "liborvex/effects/effecttapeecho.h"

#include <gtest/gtest.h>

#include <memory>

using Orvex::EffectTapeEcho;

namespace {

struct TapeEchoMiniFixture : ::testing::Test {
    std::unique_ptr<EffectTapeEcho> echo = std::make_unique<EffectTapeEcho>();
    // Any engine node serves as the input: its output block is filled by hand, never processed.
    // (The mini engine carries no type information for a test-only node class.)
    Orvex::EffectDecimator source;

    void SetUp() override
    {
        echo->inputs.add(&source);
        for (int j = 0; j < Orvex::maxBlockFrames; j++)
            source.output.data()[j] = 0;
    }
};

TEST_F(TapeEchoMiniFixture, HeadDistanceIsRounded)
{
    EXPECT_EQ(echo->writePosition, 4410); // 0.01 x 440999 = 4409.99
    echo->delayTime = 0.5f;
    echo->prepare();
    EXPECT_EQ(echo->writePosition, 220500); // 220499.5, the even neighbour
}

TEST_F(TapeEchoMiniFixture, ImpulseReturnsAfterTheRoundedDistance)
{
    echo->dryAmount = 0;
    source.output.data()[0] = 1.0f;
    echo->process(4411);
    for (int j = 0; j < 4410; j++)
        ASSERT_EQ(echo->output.data()[j], 0.0f) << j;
    EXPECT_EQ(echo->output.data()[4410], echo->filter.a0 * 0.2f + 0.8f);
}

TEST_F(TapeEchoMiniFixture, RetimingUsesRoundedLapLengthsFromTheRoundedReadPosition)
{
    echo->process(100);
    echo->readPosition = 10.75f; // rounds to cell 11
    echo->delayTime = 0.02f;
    echo->process(1);
    float ratio = static_cast<float>(4411.0 / 8821.0); // (4410 + 1) / (8820 + 1)
    EXPECT_EQ(echo->speeds.at(10), 0.0f);
    EXPECT_EQ(echo->speeds.at(11), 1.0f * ratio - 1.0f);
    EXPECT_EQ(echo->speeds.at(4509), 1.0f * ratio - 1.0f);
    EXPECT_EQ(echo->speeds.at(4510), 0.0f); // the write head's cell
}

TEST_F(TapeEchoMiniFixture, ReadPositionRoundingUpToTheTapeLengthStartsAtCellZero)
{
    echo->readPosition = 440999.97f;
    echo->delayTime = 0.02f;
    echo->process(1);
    float ratio = static_cast<float>(4411.0 / 8821.0);
    EXPECT_EQ(echo->speeds.at(440999), 0.0f);
    EXPECT_EQ(echo->speeds.at(0), 1.0f * ratio - 1.0f);
    EXPECT_EQ(echo->speeds.at(4409), 1.0f * ratio - 1.0f);
}

// Beyond the int range the lap length is rounded all the same: 4870.5 x 440999 is
// 2147885629.5, whose even neighbour is 2147885630.
TEST_F(TapeEchoMiniFixture, LapLengthBeyondTheIntRangeIsRoundedToo)
{
    echo->delayTime = 4870.5f;
    echo->prepare();
    echo->process(1);
    float ratio = static_cast<float>(2147885631.0 / 441000.0);
    EXPECT_EQ(echo->speeds.at(0), 1.0f * ratio - 1.0f);
    EXPECT_EQ(echo->speeds.at(440998), 1.0f * ratio - 1.0f);
}

} // namespace
