#include "liborvex/effects/effecttapeecho.h"
#include "liborvex/effects/tapereads.h"

#include "chaineffectinput.h"
#include "lanepathtest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "liborvex/math/floatbits.h"

using Orvex::EffectTapeEcho;
using Orvex::ResonantLowpass;

namespace {

// The node holds its 10-second tape, so it lives on the heap.
struct TapeEchoFixture : ChainEffectFixture<EffectTapeEcho> {
    // A reference to the base fixture's pointer, not a second owner: if node is replaced, echo
    // follows it.
    std::unique_ptr<EffectTapeEcho>& echo = node;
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
    // A separate filter with the same settings supplies the expected coefficients, so the test
    // holds no literal values that a change of the filter's formula would break.
    ResonantLowpass expected;
    expected.cutoff = 1.0f;
    expected.resonance = 1.0f;
    expected.updateCoefficients();
    EXPECT_EQ(echo->filter.a0, expected.a0);
    EXPECT_EQ(echo->filter.b2, expected.b2);
}

// The read head starts at cell 0 and the impulse is recorded in cell 4409, so the echo sounds at
// sample 4409. The colouring mixes 0.2 of the lowpassed echo with 0.8 of the plain one.
TEST_F(TapeEchoFixture, ImpulseReturnsAfterTheHeadDistanceThroughTheColouring)
{
    // Without the dry part the impulse itself stays out of out[0], and the echo is heard at full
    // weight.
    echo->dryAmount = 0;
    std::vector<float> out = run(impulse(4500));

    for (int j = 0; j < 4409; j++)
        ASSERT_EQ(out[j], 0.0f) << j;
    float a0 = echo->filter.a0;
    // A lowpass at rest answers a first sample of 1.0 with a0. The sum is written in single
    // precision because the comparison is exact; the next check repeats it in double with a
    // tolerance.
    EXPECT_EQ(out[4409], a0 * 0.2f + 1.0f * 0.8f);
    EXPECT_NEAR(out[4409], 0.8 + 0.2 * a0, 1e-7);

    // Then only 0.2 times the lowpass's decaying tail.
    ResonantLowpass tail;
    tail.cutoff = 1.0f;
    tail.resonance = 1.0f;
    tail.updateCoefficients();
    // Feeds the reference filter the impulse that the node's filter met at sample 4409. The result
    // is dropped, as only the filter state matters for the tail that follows.
    tail.processSample(1.0f);
    // A second trip round the loop could sound only from sample 2 x 4409 = 8818, so feedback plays
    // no part in these samples.
    for (int j = 4410; j < 4500; j++)
        ASSERT_EQ(out[j], tail.processSample(0.0f) * 0.2f) << j;
}

// With both heads on cell 0 the node reads a cell before writing it: out[0] is still silent, and
// the impulse is met only when the read head has gone once round, 441000 samples later.
TEST_F(TapeEchoFixture, ZeroDelayReturnsAfterTheWholeTape)
{
    echo->delayTime = 0;
    echo->dryAmount = 0;
    echo->prepare();
    EXPECT_EQ(echo->writePosition, 0);

    // One sample more than the tape has cells, so that the read head comes back to cell 0.
    std::vector<float> out = run(impulse(441001));
    for (int j = 0; j < 441000; j++)
        ASSERT_EQ(out[j], 0.0f) << j;
    EXPECT_EQ(out[441000], echo->filter.a0 * 0.2f + 0.8f);
}

// With dryAmount at 1 the echo has no weight in the output, which must then equal the input
// exactly, while recording and feedback go on unheard.
TEST_F(TapeEchoFixture, FullDryPassesTheInputWhileTheTapeRecords)
{
    echo->dryAmount = 1;
    echo->feedback = 0.5f;
    std::vector<float> input = noise(6000);
    std::vector<float> out = run(input, 1000);
    EXPECT_EQ(out, input);
    // Cell 4409 + j holds sample j, plus the feedback of the echo once it has come round.
    for (int j = 0; j < 4409; j++)
        ASSERT_EQ(echo->tape[4409 + j], input[j]) << j;
    // At sample 4500 the read head is on cell 4500, which holds sample 4500 - 4409 = 91, so the
    // recorded value is input[4500] plus a fed-back part of that echo.
    EXPECT_NE(echo->tape[4409 + 4500], input[4500]);

    // The recording is there: with the dry part off, the echo of sample 0 plays.
    echo->dryAmount = 0;
    echo->feedback = 0;
    EXPECT_NE(run(std::vector<float>(4409, 0.0f)), std::vector<float>(4409, 0.0f));
}

TEST_F(TapeEchoFixture, RecordingIsClampedButTheDryPartIsNot)
{
    // Exactly 4409 samples fill cells 4409 to 8817 while the read head crosses the blank cells 0
    // to 4408. The output is therefore the dry part alone, 2.0 x 0.2 = 0.4, taken from the
    // unclamped input.
    std::vector<float> out = run(std::vector<float>(4409, 2.0f));
    for (int j = 0; j < 4409; j++) {
        ASSERT_EQ(echo->tape[4409 + j], 1.0f) << j;
        // An offset of 0 means normal speed, since the read head's step is 1 plus the offset.
        ASSERT_EQ(echo->speeds.at(4409 + j), 0.0f) << j;
        ASSERT_EQ(out[j], 2.0f * 0.2f) << j; // no echo yet
    }
    // The feedback loop stays bounded even with a loop gain far above 1.
    echo->feedback = 5;
    // 44100 samples are about ten trips round the loop, so a gain of 5 would grow without limit if
    // the recorded sum were not clamped. A NaN in the tape would fail the check too, as it
    // compares false.
    run(std::vector<float>(44100, 1.0f));
    for (int i = 0; i < echo->tapeLength; i++)
        ASSERT_LE(std::fabs(echo->tape[i]), 1.0f) << i;
}

// Doubling the delay makes the cells already recorded play at half speed. The 4409 cells between
// the heads then take 8818 samples to pass, which is the new delay, without a jump in the sound.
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
    // Exact equality works because 0.02f is exactly twice 0.01f, so the ratio of old to new delay
    // is exactly 0.5. The range ends before the cell at write, which is recorded after the change
    // and keeps offset 0.
    for (int i = read; i < write; i++)
        ASSERT_EQ(echo->speeds.at(i), -0.5f) << i; // (0 + 1) x 4410 / 8820 - 1
    EXPECT_EQ(echo->speeds.at(write), 0.0f);
    // The offsets are rewritten before the read head moves, so the very first step after the
    // change is already 0.5.
    EXPECT_EQ(echo->readPosition, 5000.5f);

    // The in-flight material now plays at half speed.
    run(noise(100));
    EXPECT_EQ(echo->readPosition, 5050.5f);

    // Back to the shorter time: the same cells are re-timed on top, to twice the speed.
    echo->delayTime = 0.01f;
    run(noise(1));
    // Cell 5100 is still ahead of the read head, which was at 5050.5 before this call. The new
    // factor multiplies the step already stored there, not the normal step of 1, so the two
    // changes cancel out.
    EXPECT_EQ(echo->speeds.at(5100), 0.0f); // (0.5 x 2) - 1
    EXPECT_EQ(echo->speeds.at(write - 1), 0.0f);
}

// prepare() scales the clamped time by the last cell index, so 1.5 counts as 1 and gives cell
// 440999, and -0.5 counts as 0 and gives cell 0.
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
    // Both start outside the expected range, so the first step replaces them.
    float lowest = 2, highest = 0;
    float phaseLow = 1, phaseHigh = -1;
    float phases[60];
    for (int j = 0; j < 60; j++) {
        float before = echo->readPosition;
        // One sample per call exposes the position and phase after each step. The step is a
        // difference of rounded positions, hence the tolerances below.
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

// A flutterDepth above 4 can make the step negative, so the read head may pass the start of the
// tape from either side. Here the swing is 10 x 0.25 = 2.5 around the normal step of 1.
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
    // 0.5 - 1.5 = -1, and one tape length added gives 440999.
    EXPECT_EQ(echo->readPosition, 440999.0f);
}

// A short loop with flutter, feedback, its own filter setting and two changes of delay time,
// worked out sample by sample in single precision (head advance summed in double, rounded once).
TEST_F(TapeEchoFixture, ShortLoopWithFlutterAndRetimingMatchesWorkedValues)
{
    // Hexadecimal literals hold the exact single-precision values, so the comparison needs no
    // tolerance. Value 0 is the dry part alone, 0.3 x -0.5 = -0.15; value 41 is still 0.3 x (2/101
    // - 0.5), and value 42 already carries echo.
    static const float expected[300] = {
    -0x1.333334p-3f, -0x1.487dbap-5f, 0x1.1de8b0p-4f, -0x1.ecbc96p-4f, -0x1.54a84ep-7f, 0x1.979282p-4f,
    -0x1.7312c2p-4f, 0x1.3c5324p-6f, 0x1.089e2ap-3f, -0x1.f2d1e0p-5f, 0x1.917d36p-5f, -0x1.20f354p-3f,
    -0x1.fefc74p-6f, 0x1.426870p-4f, -0x1.c83cd6p-4f, -0x1.8552a2p-10f, 0x1.bc1242p-4f, -0x1.4e9304p-4f,
    0x1.ce5222p-6f, 0x1.1ade0ap-3f, -0x1.a9d260p-5f, 0x1.da7cb6p-5f, -0x1.0eb374p-3f, -0x1.6cfd78p-6f,
    0x1.66e82ep-4f, -0x1.a3bd16p-4f, 0x1.e6a74ap-8f, 0x1.e09200p-4f, -0x1.2a1344p-4f, 0x1.30288ep-5f,
    0x1.2d1deap-3f, -0x1.60d2e4p-5f, 0x1.11be1ap-4f, -0x1.f8e72ap-4f, -0x1.b5fcf8p-7f, 0x1.8b67ecp-4f,
    -0x1.7f3d58p-4f, 0x1.0ba8d0p-6f, 0x1.0288e0p-3f, -0x1.059384p-4f, 0x1.79280cp-5f, -0x1.2708a0p-3f,
    -0x1.7a1a14p-4f, -0x1.a2338cp-3f, -0x1.b201d6p-3f, 0x1.aaf00ep-4f, -0x1.9466a2p-4f, -0x1.6c0302p-3f,
    0x1.32f7c6p-3f, 0x1.2160b8p-3f, -0x1.f3b99ep-4f, 0x1.248100p-3f, 0x1.931c20p-5f, -0x1.e6a46ep-5f,
    0x1.beaa50p-4f, -0x1.98d12cp-2f, -0x1.5a36ccp-4f, 0x1.0e9be4p-2f, -0x1.091684p-2f, 0x1.d590ccp-7f,
    0x1.228078p-2f, -0x1.a4f49cp-4f, 0x1.8c96e2p-3f, -0x1.429010p-5f, 0x1.8c54a4p-5f, -0x1.3130fcp-4f,
    -0x1.c4ef04p-3f, 0x1.66e3fap-3f, -0x1.595a58p-6f, -0x1.c99192p-5f, 0x1.90b06cp-3f, -0x1.96bc6cp-3f,
    0x1.0bdf78p-4f, 0x1.4675cep-2f, -0x1.1589dap-3f, 0x1.c129f8p-4f, -0x1.a41242p-4f, -0x1.949104p-3f,
    0x1.e05e7ep-4f, 0x1.632b48p-3f, -0x1.4e0bbep-3f, 0x1.b00a08p-4f, 0x1.490614p-4f, -0x1.6bdf3cp-4f,
    0x1.16e9a8p-3f, -0x1.ab0628p-2f, -0x1.25686cp-3f, 0x1.6e0e90p-7f, -0x1.649524p-2f, 0x1.0871e8p-4f,
    0x1.cb3b30p-4f, -0x1.cef1b0p-4f, 0x1.0b7384p-2f, -0x1.d60a90p-4f, 0x1.abf2e0p-4f, -0x1.f84180p-7f,
    -0x1.9030e4p-3f, 0x1.1130a0p-3f, -0x1.ed20d4p-3f, -0x1.e6cc96p-4f, 0x1.084e42p-2f, -0x1.46357cp-2f,
    0x1.ea7b40p-9f, 0x1.ca2476p-2f, -0x1.adb3dcp-4f, 0x1.1e8184p-3f, 0x1.174e88p-6f, -0x1.421a08p-3f,
    0x1.ad9dc8p-5f, 0x1.3622f4p-4f, -0x1.18114cp-2f, 0x1.588668p-3f, 0x1.0445a0p-6f, -0x1.e16ffcp-4f,
    0x1.f8abb2p-3f, -0x1.b96546p-2f, -0x1.bac360p-9f, 0x1.68e91ap-2f, -0x1.8575c4p-3f, 0x1.13c09cp-4f,
    0x1.5134a0p-7f, -0x1.45dd48p-4f, 0x1.42918cp-2f, -0x1.bcc3c2p-3f, 0x1.7711d2p-4f, -0x1.6d5980p-6f,
    -0x1.63f724p-3f, 0x1.641e0ap-4f, -0x1.1174dcp-2f, -0x1.9ce844p-3f, 0x1.810ae6p-4f, -0x1.3a926ep-3f,
    -0x1.877ba2p-6f, 0x1.2ee9fap-2f, -0x1.637136p-4f, 0x1.8f7f50p-4f, 0x1.7ba076p-4f, -0x1.b5536ep-3f,
    0x1.204054p-4f, 0x1.553ff0p-3f, -0x1.2db458p-2f, 0x1.d78aaap-4f, -0x1.620f2cp-3f, -0x1.91ab8ep-3f,
    0x1.0b3f2ap-2f, -0x1.f335a0p-2f, -0x1.c7fa98p-9f, 0x1.57f006p-2f, -0x1.c99b68p-4f, 0x1.0b2732p-3f,
    0x1.cb7000p-8f, -0x1.44b60cp-3f, 0x1.2a818cp-3f, 0x1.a0831cp-4f, -0x1.3c59b4p-3f, -0x1.29c4a0p-8f,
    -0x1.0ab208p-6f, -0x1.2d420ep-4f, -0x1.847240p-5f, -0x1.9b989cp-3f, 0x1.c26220p-3f, 0x1.053940p-2f,
    -0x1.b74596p-2f, -0x1.43e5d4p-2f, -0x1.870104p-3f, 0x1.f49052p-3f, 0x1.07d004p-1f, -0x1.13836cp-4f,
    -0x1.81a420p-3f, 0x1.a0fdf0p-4f, 0x1.567caap-4f, 0x1.ed3e20p-3f, -0x1.98f3ecp-3f, 0x1.20c4fep-5f,
    0x1.f2e742p-3f, -0x1.a0863cp-2f, -0x1.c2e73ap-4f, 0x1.32c712p-3f, -0x1.449b10p-4f, -0x1.803ca0p-3f,
    0x1.17945cp-3f, -0x1.0b9be6p-4f, -0x1.59793cp-4f, -0x1.598d10p-2f, 0x1.d96f28p-5f, 0x1.b57658p-3f,
    -0x1.103052p-4f, -0x1.9031a0p-4f, 0x1.02829ap-2f, 0x1.86ac9cp-3f, -0x1.f83200p-8f, -0x1.4265a0p-5f,
    -0x1.3626a0p-4f, 0x1.a10888p-3f, 0x1.8d3c08p-4f, -0x1.a76e7cp-5f, -0x1.9119ecp-3f, -0x1.94d098p-3f,
    0x1.33e090p-3f, 0x1.c52038p-2f, -0x1.746b1cp-4f, -0x1.6964eep-3f, -0x1.c9d580p-5f, -0x1.aac28ap-3f,
    -0x1.9fa0d4p-3f, -0x1.d489c6p-3f, 0x1.9b6d4ep-3f, -0x1.319d1ep-2f, -0x1.619ca0p-2f, 0x1.3d03d4p-3f,
    0x1.d5ab4cp-2f, -0x1.799408p-3f, 0x1.9cd4a2p-6f, 0x1.060b40p-7f, 0x1.98702cp-4f, 0x1.035100p-9f,
    -0x1.957060p-5f, -0x1.31cef0p-4f, -0x1.175978p-6f, -0x1.ec2f20p-6f, -0x1.0834c0p-4f, 0x1.08578ep-4f,
    -0x1.336760p-5f, -0x1.97b320p-9f, -0x1.a584d8p-3f, 0x1.c7fd90p-3f, 0x1.6ccb8ep-2f, -0x1.a9d102p-2f,
    -0x1.1ab780p-2f, -0x1.65d9dcp-3f, 0x1.7d08eep-3f, 0x1.f9a9a0p-6f, 0x1.0b38d0p-2f, 0x1.45a98cp-4f,
    0x1.06344ap-2f, 0x1.118662p-4f, -0x1.3afee0p-2f, -0x1.d6417cp-4f, -0x1.3f883ep-4f, 0x1.2f0ed4p-4f,
    0x1.496dcap-4f, 0x1.55892ep-3f, -0x1.482f70p-5f, -0x1.18f386p-2f, -0x1.bfa1e4p-3f, 0x1.211140p-1f,
    -0x1.c7a4cep-4f, -0x1.4119d2p-4f, 0x1.189da2p-4f, 0x1.ff3770p-4f, -0x1.c1767ap-3f, -0x1.5f55a0p-3f,
    -0x1.6e6c70p-4f, 0x1.26ac40p-2f, 0x1.c74490p-3f, 0x1.b15636p-5f, 0x1.3bb572p-2f, -0x1.8f4000p-3f,
    -0x1.cc07f6p-3f, 0x1.3f3a54p-5f, -0x1.581668p-3f, 0x1.763b8cp-3f, 0x1.2adac8p-2f, 0x1.867068p-7f,
    -0x1.e1d42ap-3f, -0x1.b75532p-2f, 0x1.f5b94cp-2f, 0x1.56bd40p-8f, -0x1.179120p-3f, 0x1.2dc820p-4f,
    0x1.03e8a6p-3f, -0x1.05116ep-3f, -0x1.db4c00p-6f, -0x1.709b40p-3f, 0x1.dacd50p-3f, 0x1.e44a50p-4f,
    -0x1.e0d228p-4f, 0x1.23ba42p-2f, 0x1.5b6bf8p-5f, -0x1.48a894p-2f, -0x1.a69d18p-5f, 0x1.576e8cp-3f,
    -0x1.057d94p-3f, 0x1.03ca68p-2f, 0x1.d57302p-3f, -0x1.0b4560p-10f, -0x1.cc863cp-4f, -0x1.08c16ap-1f,
    0x1.198918p-2f, 0x1.917cb4p-3f, -0x1.490ccep-3f, 0x1.2c55a2p-3f, 0x1.09330ep-3f, -0x1.12a808p-5f,
    -0x1.1b6b18p-2f, -0x1.8df494p-5f, 0x1.2802aep-3f, 0x1.1fe960p-8f, 0x1.9fc6ccp-5f, 0x1.1b738cp-6f,
    };
    echo->feedback = 0.6f;
    echo->dryAmount = 0.3f;
    echo->delayTime = 0.0001f; // 44 cells
    echo->flutterDepth = 0.5f;
    echo->flutterRate = 0.07f;
    echo->filter.cutoff = 0.6f;
    echo->filter.resonance = 0.4f;
    // Called after the settings so that the write head starts 44 cells ahead; without it the head
    // would keep its place at cell 4409.
    echo->prepare();
    std::vector<float> out;
    for (int j = 0; j < 300; j++) {
        if (j == 150)
            echo->delayTime = 0.00015f; // 66 cells
        if (j == 230)
            echo->delayTime = 0.00005f; // 22 cells
        // 37 and 101 share no factor, so the input takes 101 different levels from -0.5 up to just
        // below 0.5 before it repeats.
        float x = static_cast<float>(((j * 37) % 101) / 101.0 - 0.5);
        // Single-sample calls let the new delay times take effect exactly at samples 150 and 230.
        out.push_back(run({x})[0]);
    }
    for (int j = 0; j < 300; j++)
        ASSERT_EQ(out[j], expected[j]) << j;
    EXPECT_EQ(echo->readPosition, 0x1.435364p+8f);
    // 44 + 300: the write head moves one cell per sample whatever the delay and flutter do. The
    // read head ends near 323.3, about 21 cells behind, close to the last delay of 22 cells.
    EXPECT_EQ(echo->writePosition, 344);
}

TEST_F(TapeEchoFixture, RegistersFiveEntriesWithTheCubicDelayCurve)
{
    // Cleared first, so that the null checks on entries 52 and 58 show that registration wrote
    // nothing beside its five entries.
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
        // Only the delay time gets curve 3; the other four entries use curve 0.
        EXPECT_EQ(entry.curve, k == 0 ? 3 : 0);
    }
    EXPECT_EQ(table[52].targets[0], nullptr);
    EXPECT_EQ(table[58].targets[0], nullptr);
}

// A delay of 0.004 puts the heads 1763 cells apart, so the feedback goes round several times
// within 8820 samples and crosses the boundaries between calls. Loop and flutter state must
// therefore carry over unchanged.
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

// A new delay time is taken up together with a sample, so a call of 0 frames leaves the old one
// applied and the flutter phase at rest.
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
                // One node serves all cases, so the parameters, phase and read head are reset
                // first; a NaN phase, for instance, would otherwise stay NaN through later
                // additions.
                echo->delayTime = 0.01f;
                echo->feedback = 0.5f;
                echo->dryAmount = 0.2f;
                echo->flutterDepth = 1;
                echo->flutterRate = 0.1f;
                echo->flutterPhase = 0;
                echo->readPosition = 0;
                echo->prepare();
                (*echo).*parameter = value;
                // When true, prepare() itself meets the value and places the write head from it.
                // When false, the value first arrives as a change during processing.
                if (beforePrepare)
                    echo->prepare();
                echo->process(2000);
                // A long delay change that walks nearly the whole tape, then back.
                echo->delayTime = 0.9f;
                echo->process(10);
                echo->delayTime = 0.001f;
                echo->process(10);
                // These comparisons also fail for a NaN position, since NaN compares false with
                // any number.
                ASSERT_GE(echo->readPosition, 0.0f) << value;
                ASSERT_LT(echo->readPosition, 441000.0f) << value;
                ASSERT_GE(echo->writePosition, 0) << value;
                ASSERT_LT(echo->writePosition, 441000) << value;
            }
        }
    }
}

// The wrap as written: one rounded float step of the tape length at a time.
float wrappedStepByStep(float position)
{
    while (position < 0)
        position += 441000.0f;
    while (position >= 441000.0f)
        position -= 441000.0f;
    return position;
}

// A flutter step of 0.25 x depth from a head at cell 0 sends it to 1 + depth / 4, from where
// the wrap takes it back onto the tape as its loops do, step by step, at every distance
// where they end: literally up to 2^30, a binade at a time beyond, up to 2^43. There a step
// no longer moves the float, and the head goes back to cell 0, as it does from infinity.
TEST(TapeEcho, FarReadHeadWrapsAsTheStepByStepLoopsDo)
{
    auto echo = std::make_unique<EffectTapeEcho>();
    TestInput source;
    echo->inputs.add(&source);
    source.samples()[0] = 0;
    echo->flutterRate = 0.5f;
    auto landing = [&](float depth) {
        echo->readPosition = 0;
        echo->flutterPhase = 0;
        echo->flutterDepth = depth;
        echo->process(1);
        return echo->readPosition;
    };
    std::vector<float> distances = {4.0f * 441000.0f * 3.0f, 134217728.0f, 134217744.0f, 268435456.0f,
                                    1e9f, 1073741824.0f, 1073741952.0f, 4e9f, 3.0e10f, 8796092497920.0f};
    // Floats spread over the binades from 2^27 to 2^38, their low bits mixed.
    for (uint32_t bits = 0x4d000000u; bits < 0x53000000u; bits += 0x0007a3e1u)
        distances.push_back(Orvex::floatOf(bits));
    for (float distance : distances) {
        for (float sign : {1.0f, -1.0f}) {
            float depth = 4.0f * sign * distance;
            float reached = static_cast<float>(1.0 + static_cast<double>(0.25f * depth));
            ASSERT_EQ(landing(depth), wrappedStepByStep(reached)) << depth;
        }
    }
    for (float endless : {8796093022208.0f, 1e15f, 3e38f, INFINITY, -INFINITY})
        EXPECT_EQ(landing(4.0f * endless), 0.0f) << endless;
}

// A stored delay time far beyond 1 is applied once (the clamped time differs from it) with
// the ratio of the lap lengths as they are, past the int range: 2204995001 / 441000.
TEST(TapeEcho, RetimingFromAStoredTimeBeyondTheIntRangeUsesItsOwnLapLength)
{
    TestInput source;
    source.samples()[0] = 0;
    for (float stored : {4869.0f, 5000.0f, 1e9f}) {
        auto echo = std::make_unique<EffectTapeEcho>();
        echo->inputs.add(&source);
        echo->delayTime = stored;
        echo->prepare();
        ASSERT_EQ(echo->writePosition, 440999);
        echo->process(1);
        float ratio = static_cast<float>((std::trunc(static_cast<double>(stored) * 440999.0) + 1.0) / 441000.0);
        EXPECT_EQ(echo->speeds.at(0), 1.0f * ratio - 1.0f) << stored;
        EXPECT_EQ(echo->speeds.at(440998), 1.0f * ratio - 1.0f) << stored;
        EXPECT_EQ(echo->appliedDelayTime, 1.0f);
    }
}

} // namespace

// The echo's steps as the rules write them, one sample at a time: a literal tape of values
// and speed offsets, the re-timing walk cell by cell, and the wrap loops.
struct LiteralEcho {
    explicit LiteralEcho(const EffectTapeEcho& echo)
        : value(441000, 0.0f), speed(441000, 0.0f), read(echo.readPosition), write(echo.writePosition),
          phase(echo.flutterPhase), applied(echo.appliedDelayTime), filter(echo.filter)
    {
    }

    void retime(float t)
    {
        double newSteps = std::trunc(static_cast<double>(t) * 440999.0) + 1.0;
        double oldSteps = std::trunc(static_cast<double>(applied) * 440999.0) + 1.0;
        float ratio = static_cast<float>(oldSteps / newSteps);
        for (int i = static_cast<int>(read); i != write; i = (i + 1) % 441000) {
            float s = speed[i] + 1.0f;
            s = s * ratio;
            speed[i] = s - 1.0f;
        }
    }

    std::vector<float> process(const EffectTapeEcho& p, const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        float dry = p.dryAmount;
        float wet = 1.0f - dry;
        for (size_t j = 0; j < in.size(); j++) {
            phase += p.flutterRate;
            if (phase > 1.0f)
                phase -= 2.0f;
            float wobble = (1.0f - std::fabs(phase)) * phase * p.flutterDepth;
            float t = p.delayTime > 1.0f ? 1.0f : (p.delayTime >= 0.0f ? p.delayTime : 0.0f);
            if (t != applied) {
                retime(t);
                applied = t;
            }
            int n = static_cast<int>(std::floor(read));
            int i0 = n % 441000;
            int i1 = (i0 + 1) % 441000;
            float f = read - n;
            float g = 1.0f - f;
            float cellValue = value[i0] * g + value[i1] * f;
            float cellSpeed = speed[i0] * g + speed[i1] * f;
            read = static_cast<float>(static_cast<double>(cellSpeed) + 1.0 + static_cast<double>(wobble) +
                                      static_cast<double>(read));
            if (!std::isfinite(read)) // the loops would never end: cell 0
                read = 0;
            while (read < 0)
                read += 441000;
            while (read >= 441000)
                read -= 441000;
            cellValue = filter.processSample(cellValue) * 0.2f + cellValue * 0.8f;
            float x = in[j];
            float r = x + cellValue * p.feedback * 1.5f;
            r = r < -1.0f ? -1.0f : (r > 1.0f ? 1.0f : r);
            value[write] = r;
            speed[write] = 0;
            write = (write + 1) % 441000;
            out[j] = cellValue * wet + x * dry;
        }
        return out;
    }

    std::vector<float> value, speed;
    float read;
    int write;
    float phase;
    float applied;
    ResonantLowpass filter;
};

// The node's paths against the literal steps, call by call: without flutter the read head
// steps by read + 1.0f, and a stretch that cannot leave the tape runs without the wrap test.
// The cases start the read head where that matters: a step that rounds where the spacing
// doubles (2^18), the end of the tape within a call, both heads on one cell; with a delay
// change (cells re-timed in flight), a flutter depth of -0, rates and phases at and past the
// bounds where the wobble is known to be zero (past them, (1 - |p|) p x 0 can be NaN, which
// sends the head to cell 0), and flutter that moves the head backwards.
TEST(TapeEcho, PathsMatchTheLiteralSteps)
{
    struct Case {
        float read;
        float delay;
        float depth;
        float rate;
        float phase;
        float laterDelay; // set before the third call
    };
    const Case cases[] = {
        {0.0f, 0.05f, 0.0f, 0.1f, 0.0f, 0.05f},
        {262143.515625f, 0.05f, 0.0f, 0.1f, 0.0f, 0.05f},
        {440000.25f, 0.01f, 0.0f, 3e-5f, 0.0f, 0.01f},
        {440999.97f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f},
        {0.5f, 0.01f, 0.0f, 0.1f, 0.0f, 0.02f},
        {440900.75f, 0.01f, -0.0f, 0.1f, 0.0f, 0.005f},
        {0.0f, 0.01f, 0.0f, 1e6f, 1e6f, 0.01f},
        {0.0f, 0.01f, 0.0f, 2e6f, 0.0f, 0.01f},
        {0.0f, 0.01f, 0.0f, 0.1f, 3e19f, 0.01f},
        {100.0f, 0.01f, 10.0f, 0.25f, 0.0f, 0.03f},
    };
    const int calls[] = {3000, 1500, 8820, 1, 37, 2000};
    for (const Case& c : cases) {
        auto echo = std::make_unique<EffectTapeEcho>();
        TestInput source;
        echo->inputs.add(&source);
        echo->feedback = 0.6f;
        echo->dryAmount = 0.3f;
        echo->delayTime = c.delay;
        echo->flutterDepth = c.depth;
        echo->flutterRate = c.rate;
        echo->filter.cutoff = 0.5f;
        echo->filter.resonance = 0.9f;
        echo->prepare();
        echo->readPosition = c.read;
        echo->flutterPhase = c.phase;
        LiteralEcho literal(*echo);
        std::vector<float> input = noise(8820);
        for (size_t k = 0; k < sizeof calls / sizeof calls[0]; k++) {
            if (k == 2)
                echo->delayTime = c.laterDelay;
            std::vector<float> call(input.begin(), input.begin() + calls[k]);
            std::copy(call.begin(), call.end(), source.samples());
            echo->process(calls[k]);
            std::vector<float> expected = literal.process(*echo, call);
            for (int j = 0; j < calls[k]; j++)
                ASSERT_EQ(Orvex::bitsOf(echo->output.data()[j]), Orvex::bitsOf(expected[j]))
                    << "read " << c.read << " depth " << c.depth << " call " << k << " sample " << j;
            ASSERT_EQ(echo->readPosition, literal.read) << c.read;
            ASSERT_EQ(echo->writePosition, literal.write) << c.read;
        }
    }
}

namespace {

// Echoes whose reads are taken side by side before their calls, in SSE2 lanes and, where the
// processor has them, in AVX2 lanes.
struct TapeReadPath : LanePathTest {};

struct SteadyEcho {
    float read;
    float delay;
    float rate;
    float phase;
    float cutoff;
    float resonance;
};

void setUp(EffectTapeEcho& echo, const SteadyEcho& c, const std::vector<float>& cells, TestInput& source)
{
    echo.inputs.add(&source);
    echo.feedback = 0.6f;
    echo.dryAmount = 0.3f;
    echo.delayTime = c.delay;
    echo.flutterRate = c.rate;
    echo.filter.cutoff = c.cutoff;
    echo.filter.resonance = c.resonance;
    echo.prepare();
    echo.readPosition = c.read;
    echo.flutterPhase = c.phase;
    std::copy(cells.begin(), cells.end(), echo.tape);
}

} // namespace

// Each echo of a group against the same echo reading as it processes, call after call: every
// output sample, both heads, the phase, the lowpass history and the whole tape. The heads
// step over the tape's end (onto its last cell and from it), round where the spacing doubles
// (2^18) and from a tiny position; a phase starts at the steady bound. Groups of two, three and
// four echoes, and of six (a full register and two more).
TEST_P(TapeReadPath, GivesEachEchoTheSamplesAndStateOfItsOwnCall)
{
    const SteadyEcho cases[] = {
        {440000.25f, 0.05f, 0.1f, 0.95f, 0.5f, 0.9f},  {262143.515625f, 0.05f, 3e-5f, 0.0f, 0.6f, 0.8f},
        {0.0f, 0.3f, 0.1f, -1e6f, 0.4f, 1.0f},          {440999.97f, 0.03f, 0.25f, -1.0f, 0.45f, 0.9f},
        {1234.5f, 0.1f, 0.01f, 0.5f, 0.3f, 0.7f},       {1e-30f, 0.04f, 0.2f, 0.9f, 0.55f, 0.95f},
    };
    const int calls[] = {8820, 1, 37, 441, 3000};
    for (int size : {2, 3, 4, 6}) {
        std::vector<std::unique_ptr<EffectTapeEcho>> ahead, alone;
        std::vector<std::unique_ptr<TestInput>> sources;
        std::vector<EffectTapeEcho*> group;
        for (int e = 0; e < size; e++) {
            const std::vector<float> cells = noise(441000, 100 + e);
            sources.push_back(std::make_unique<TestInput>());
            std::vector<float> input = noise(8820, 10 + e);
            std::copy(input.begin(), input.end(), sources.back()->samples());
            ahead.push_back(std::make_unique<EffectTapeEcho>());
            alone.push_back(std::make_unique<EffectTapeEcho>());
            setUp(*ahead.back(), cases[e], cells, *sources.back());
            setUp(*alone.back(), cases[e], cells, *sources.back());
            group.push_back(ahead.back().get());
        }
        for (int frames : calls) {
            for (EffectTapeEcho* echo : group)
                ASSERT_TRUE(echo->readsAheadOver(frames)) << echo->readPosition;
            Orvex::readTapesSideBySide(group.data(), size, frames);
            for (int e = 0; e < size; e++) {
                EffectTapeEcho& a = *ahead[e];
                EffectTapeEcho& b = *alone[e];
                a.process(frames);
                b.process(frames);
                for (int j = 0; j < frames; j++)
                    ASSERT_EQ(Orvex::bitsOf(a.output.data()[j]), Orvex::bitsOf(b.output.data()[j]))
                        << "group of " << size << ", echo " << e << ", call " << frames << ", sample " << j;
                const float states[][2] = {{a.readPosition, b.readPosition}, {a.flutterPhase, b.flutterPhase},
                                           {a.filter.x1, b.filter.x1},       {a.filter.x2, b.filter.x2},
                                           {a.filter.y1, b.filter.y1},       {a.filter.y2, b.filter.y2}};
                for (const auto& pair : states)
                    ASSERT_EQ(Orvex::bitsOf(pair[0]), Orvex::bitsOf(pair[1])) << "echo " << e << ", call " << frames;
                ASSERT_EQ(a.writePosition, b.writePosition);
                ASSERT_EQ(0, std::memcmp(a.tape, b.tape, sizeof a.tape)) << "echo " << e << ", call " << frames;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, TapeReadPath,
                         testing::Values(Orvex::WideLanePath::Sse2, Orvex::WideLanePath::Avx2));

// A call's reads are taken before it only where the tape as it stands decides them: a steady
// call on a fresh tape, no re-timing at its start, and a read head at least the call's length
// and four cells behind the write head, and as far ahead of it.
TEST(TapeEcho, ReadsAheadOnlyWhereTheTapeAsItStandsDecidesTheCall)
{
    const int write = 22049; // delay 0.05
    struct Case {
        const char* what;
        float read;
        int frames;
        void (*change)(EffectTapeEcho&);
        bool ahead;
    };
    auto none = [](EffectTapeEcho&) {};
    const Case cases[] = {
        {"a steady call on a fresh tape", 1000.5f, 8820, none, true},
        {"four cells behind beyond the call", float(write - 8820 - 4), 8820, none, true},
        {"three cells behind beyond the call", float(write - 8820 - 3), 8820, none, false},
        {"ahead by the call and four cells", float(write + 8820 + 4), 8820, none, true},
        {"ahead by the call and three cells", float(write + 8820 + 3), 8820, none, false},
        {"a call of no frames", 1000.5f, 0, none, false},
        {"a delay change to apply", 1000.5f, 441, [](EffectTapeEcho& e) { e.delayTime = 0.06f; }, false},
        {"flutter", 1000.5f, 441, [](EffectTapeEcho& e) { e.flutterDepth = 0.5f; }, false},
        {"a phase beyond the steady bound", 1000.5f, 441, [](EffectTapeEcho& e) { e.flutterPhase = 2e6f; }, false},
        {"a head off the tape", 441000.0f, 441, none, false},
        {"a head at NaN", std::nanf(""), 441, none, false},
        {"cells re-timed in flight",
         1000.5f,
         441,
         [](EffectTapeEcho& e) {
             e.delayTime = 0.06f;
             e.process(1);
             e.delayTime = 0.05f;
             e.process(1);
         },
         false},
    };
    for (const Case& c : cases) {
        auto echo = std::make_unique<EffectTapeEcho>();
        TestInput source;
        echo->inputs.add(&source);
        echo->delayTime = 0.05f;
        echo->prepare();
        ASSERT_EQ(echo->writePosition, write);
        echo->readPosition = c.read;
        c.change(*echo);
        EXPECT_EQ(echo->readsAheadOver(c.frames), c.ahead) << c.what;
    }
}

TEST(TapeEcho, ControllersOfTheRecordingAloneLeaveTheReadsAhead)
{
    auto echo = std::make_unique<EffectTapeEcho>();
    auto other = std::make_unique<EffectTapeEcho>();
    EXPECT_FALSE(echo->readsTarget(&echo->feedback));
    EXPECT_FALSE(echo->readsTarget(&echo->dryAmount));
    EXPECT_TRUE(echo->readsTarget(&echo->delayTime));
    EXPECT_TRUE(echo->readsTarget(&echo->flutterDepth));
    EXPECT_TRUE(echo->readsTarget(&echo->flutterRate));
    EXPECT_FALSE(echo->readsTarget(&other->delayTime));
    EXPECT_FALSE(echo->readsTarget(nullptr));
}
