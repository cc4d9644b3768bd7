#include "liborvex/effecttapeecho.h"

#include "chaineffectinput.h"

#include <gtest/gtest.h>

using Orvex::EffectTapeEcho;
using Orvex::ResonantLowpass;

namespace {

// The node holds its 10-second tape, so it lives on the heap.
struct TapeEchoFixture : ::testing::Test {
    std::unique_ptr<EffectTapeEcho> echo = std::make_unique<EffectTapeEcho>();
    TestInput source;

    void SetUp() override { echo->inputs.add(&source); }
    std::vector<float> run(const std::vector<float>& input, int blockSize = 8820)
    {
        return runThrough(*echo, source, input, blockSize);
    }
};

TEST_F(TapeEchoFixture, ConstructionPlacesTheHeadsAndFilter)
{
    EXPECT_EQ(echo->type, 5);
    EXPECT_EQ(echo->tapeLength, 441000);
    EXPECT_EQ(echo->writePosition, 4409); // trunc(0.01 x 440999)
    EXPECT_EQ(echo->readPosition, 0.0f);
    EXPECT_EQ(echo->appliedDelayTime, 0.01f);
    EXPECT_EQ(echo->filter.cutoff, 1.0f);
    EXPECT_EQ(echo->filter.resonance, 1.0f);
    ResonantLowpass expected;
    expected.cutoff = 1.0f;
    expected.resonance = 1.0f;
    expected.updateCoefficients();
    EXPECT_EQ(echo->filter.a0, expected.a0);
    EXPECT_EQ(echo->filter.b2, expected.b2);
}

TEST_F(TapeEchoFixture, ImpulseReturnsAfterTheHeadDistanceThroughTheColouring)
{
    echo->dryAmount = 0;
    std::vector<float> out = run(impulse(4500));

    for (int j = 0; j < 4409; j++)
        ASSERT_EQ(out[j], 0.0f) << j;
    float a0 = echo->filter.a0;
    EXPECT_EQ(out[4409], a0 * 0.2f + 1.0f * 0.8f);
    EXPECT_NEAR(out[4409], 0.8 + 0.2 * a0, 1e-7);

    // Then only 0.2 times the lowpass's decaying tail.
    ResonantLowpass tail;
    tail.cutoff = 1.0f;
    tail.resonance = 1.0f;
    tail.updateCoefficients();
    tail.processSample(1.0f);
    for (int j = 4410; j < 4500; j++)
        ASSERT_EQ(out[j], tail.processSample(0.0f) * 0.2f) << j;
}

TEST_F(TapeEchoFixture, ZeroDelayReturnsAfterTheWholeTape)
{
    echo->delayTime = 0;
    echo->dryAmount = 0;
    echo->prepare();
    EXPECT_EQ(echo->writePosition, 0);

    std::vector<float> out = run(impulse(441001));
    for (int j = 0; j < 441000; j++)
        ASSERT_EQ(out[j], 0.0f) << j;
    EXPECT_EQ(out[441000], echo->filter.a0 * 0.2f + 0.8f);
}

TEST_F(TapeEchoFixture, FullDryPassesTheInputWhileTheTapeRecords)
{
    echo->dryAmount = 1;
    echo->feedback = 0.5f;
    std::vector<float> input = noise(6000);
    std::vector<float> out = run(input, 1000);
    EXPECT_EQ(out, input);
    // Cell 4409 + j holds sample j, plus the feedback of the echo once it has come round.
    for (int j = 0; j < 4409; j++)
        ASSERT_EQ(echo->tape[4409 + j].value, input[j]) << j;
    EXPECT_NE(echo->tape[4409 + 4500].value, input[4500]);

    // The recording is there: with the dry part off, the echo of sample 0 plays.
    echo->dryAmount = 0;
    echo->feedback = 0;
    EXPECT_NE(run(std::vector<float>(4409, 0.0f)), std::vector<float>(4409, 0.0f));
}

TEST_F(TapeEchoFixture, RecordingIsClampedButTheDryPartIsNot)
{
    std::vector<float> out = run(std::vector<float>(4409, 2.0f));
    for (int j = 0; j < 4409; j++) {
        ASSERT_EQ(echo->tape[4409 + j].value, 1.0f) << j;
        ASSERT_EQ(echo->tape[4409 + j].speedOffset, 0.0f) << j;
        ASSERT_EQ(out[j], 2.0f * 0.2f) << j; // no echo yet
    }
    // The feedback loop stays bounded even with a loop gain far above 1.
    echo->feedback = 5;
    run(std::vector<float>(44100, 1.0f));
    for (int i = 0; i < echo->tapeLength; i++)
        ASSERT_LE(std::fabs(echo->tape[i].value), 1.0f) << i;
}

TEST_F(TapeEchoFixture, LongerDelayHalvesTheStepOfCellsInFlight)
{
    run(noise(5000));
    int read = static_cast<int>(echo->readPosition);
    int write = echo->writePosition;
    ASSERT_EQ(read, 5000);
    ASSERT_EQ(write, 9409);

    echo->delayTime = 0.02f;
    run(noise(1));
    EXPECT_EQ(echo->appliedDelayTime, 0.02f);
    for (int i = read; i < write; i++)
        ASSERT_EQ(echo->tape[i].speedOffset, -0.5f) << i; // (0 + 1) x 4410 / 8820 - 1
    EXPECT_EQ(echo->tape[write].speedOffset, 0.0f);
    EXPECT_EQ(echo->readPosition, 5000.5f);

    // The in-flight material now plays at half speed.
    run(noise(100));
    EXPECT_EQ(echo->readPosition, 5050.5f);

    // Back to the shorter time: the same cells are re-timed on top, to twice the speed.
    echo->delayTime = 0.01f;
    run(noise(1));
    EXPECT_EQ(echo->tape[5100].speedOffset, 0.0f); // (0.5 x 2) - 1
    EXPECT_EQ(echo->tape[write - 1].speedOffset, 0.0f);
}

TEST_F(TapeEchoFixture, OutOfRangeDelayTimeIsClampedWhereItPlacesAHead)
{
    echo->delayTime = 1.5f;
    echo->prepare();
    EXPECT_EQ(echo->writePosition, 440999);
    echo->delayTime = -0.5f;
    echo->prepare();
    EXPECT_EQ(echo->writePosition, 0);

    // In processing the clamped time is what gets applied.
    echo->delayTime = 0.02f;
    echo->prepare();
    echo->delayTime = 7;
    run(noise(1));
    EXPECT_EQ(echo->appliedDelayTime, 1.0f);
}

TEST_F(TapeEchoFixture, FlutterSwingsTheStepBetweenThreeAndFiveQuarters)
{
    echo->flutterRate = 0.1f;
    echo->flutterDepth = 1;
    float lowest = 2, highest = 0;
    float phaseLow = 1, phaseHigh = -1;
    float phases[60];
    for (int j = 0; j < 60; j++) {
        float before = echo->readPosition;
        run(std::vector<float>(1, 0.0f));
        float step = echo->readPosition - before;
        lowest = std::min(lowest, step);
        highest = std::max(highest, step);
        phaseLow = std::min(phaseLow, echo->flutterPhase);
        phaseHigh = std::max(phaseHigh, echo->flutterPhase);
        phases[j] = echo->flutterPhase;
    }
    EXPECT_NEAR(lowest, 0.75f, 1e-4);
    EXPECT_NEAR(highest, 1.25f, 1e-4);
    EXPECT_GT(phaseLow, -1.0f);
    EXPECT_LE(phaseHigh, 1.0f);
    for (int j = 0; j < 40; j++)
        ASSERT_NEAR(phases[j + 20], phases[j], 1e-5) << j; // a period of 20 samples
}

TEST_F(TapeEchoFixture, BackwardReadHeadWrapsToTheEndOfTheTape)
{
    // Depth 10 at rate 0.5: the phase runs 0.5, 1, -0.5, 0, ... and the step reaches -1.5.
    echo->flutterDepth = 10;
    echo->flutterRate = 0.5f;
    run(std::vector<float>(3, 0.0f));
    // Steps 3.5, 1, -1.5 from 0.
    EXPECT_EQ(echo->readPosition, 3.0f);
    run(std::vector<float>(4, 0.0f));
    // Steps 1, 3.5, 1, -1.5 again.
    EXPECT_EQ(echo->readPosition, 7.0f);
    echo->readPosition = 0.5f;
    echo->flutterPhase = 1.0f; // next phase -0.5: step -1.5
    run(std::vector<float>(1, 0.0f));
    EXPECT_EQ(echo->readPosition, 440999.0f);
}

TEST_F(TapeEchoFixture, RegistersFiveEntriesWithTheCubicDelayCurve)
{
    Orvex::ParameterDestination table[Orvex::parameterTableSize] = {};
    echo->firstControllerIndex = 53;
    echo->registerParameters(table);
    float* expectedTargets[] = {&echo->delayTime, &echo->feedback, &echo->dryAmount, &echo->flutterDepth,
                                &echo->flutterRate};
    float maxima[] = {1, 1, 1, 10, 1};
    for (int k = 0; k < 5; k++) {
        const Orvex::ParameterDestination& entry = table[53 + k];
        for (void* target : entry.targets)
            ASSERT_EQ(target, expectedTargets[k]) << k;
        EXPECT_EQ(entry.minimum, 0.0f);
        EXPECT_EQ(entry.maximum, maxima[k]);
        EXPECT_EQ(entry.range, maxima[k]);
        EXPECT_FALSE(entry.integerTarget);
        EXPECT_EQ(entry.curve, k == 0 ? 3 : 0);
    }
    EXPECT_EQ(table[52].targets[0], nullptr);
    EXPECT_EQ(table[58].targets[0], nullptr);
}

TEST(TapeEcho, SplitCallsGiveTheSameSamples)
{
    expectSplitInvariant<EffectTapeEcho>(
        [](EffectTapeEcho& e) {
            e.feedback = 0.7f;
            e.delayTime = 0.004f;
            e.flutterDepth = 3;
            e.flutterRate = 0.01f;
            e.prepare();
        },
        noise(8820), 3001);
}

TEST(TapeEcho, ZeroFramesChangesNothing)
{
    auto echo = std::make_unique<EffectTapeEcho>();
    TestInput source;
    echo->inputs.add(&source);
    echo->delayTime = 0.5f;
    echo->process(0);
    EXPECT_EQ(echo->appliedDelayTime, 0.01f);
    EXPECT_EQ(echo->flutterPhase, 0.0f);
}

// Every parameter at every hostile value, set before and after prepare: processing ends,
// the heads stay on the tape.
TEST(TapeEcho, HostileParametersKeepTheHeadsOnTheTape)
{
    auto echo = std::make_unique<EffectTapeEcho>();
    TestInput source;
    echo->inputs.add(&source);
    std::vector<float> input = noise(2000);
    std::copy(input.begin(), input.end(), source.samples());
    float EffectTapeEcho::*parameters[] = {&EffectTapeEcho::delayTime, &EffectTapeEcho::feedback,
                                           &EffectTapeEcho::dryAmount, &EffectTapeEcho::flutterDepth,
                                           &EffectTapeEcho::flutterRate};
    for (auto parameter : parameters) {
        for (float value : hostileValues()) {
            for (bool beforePrepare : {true, false}) {
                echo->delayTime = 0.01f;
                echo->feedback = 0.5f;
                echo->dryAmount = 0.2f;
                echo->flutterDepth = 1;
                echo->flutterRate = 0.1f;
                echo->flutterPhase = 0;
                echo->readPosition = 0;
                echo->prepare();
                (*echo).*parameter = value;
                if (beforePrepare)
                    echo->prepare();
                echo->process(2000);
                // A long delay change that walks nearly the whole tape, then back.
                echo->delayTime = 0.9f;
                echo->process(10);
                echo->delayTime = 0.001f;
                echo->process(10);
                ASSERT_GE(echo->readPosition, 0.0f) << value;
                ASSERT_LT(echo->readPosition, 441000.0f) << value;
                ASSERT_GE(echo->writePosition, 0) << value;
                ASSERT_LT(echo->writePosition, 441000) << value;
            }
        }
    }
}

TEST(TapeEcho, ReadHeadTooFarOutGoesBackToTheStart)
{
    auto echo = std::make_unique<EffectTapeEcho>();
    TestInput source;
    echo->inputs.add(&source);
    source.samples()[0] = 0;
    echo->flutterRate = 0.5f;
    echo->flutterDepth = 4e9f; // first step 1 + 0.25 x 4e9
    echo->process(1);
    EXPECT_EQ(echo->readPosition, 0.0f);

    // Far but within reach of whole tape lengths: wrapped exactly.
    echo->flutterPhase = 0;
    echo->flutterDepth = 4.0f * 441000.0f * 3.0f; // step 1 + 3 tape lengths
    echo->process(1);
    EXPECT_EQ(echo->readPosition, 1.0f);
}

} // namespace
