#include "liborvex/track/parametertable.h"

#include "liborvex/effects/effecttapeecho.h"
#include "liborvex/playback/synth.h"
#include "liborvex/track/patchdescription.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Orvex;

namespace {

// A node with two float parameters registered at its firstControllerIndex, the second
// one on curve 3 as a tape echo's delay time is.
struct ProbeNode : EffectBase {
    ProbeNode() : EffectBase(nodeReverb, 1) {}
    void process(int) override {}
    void registerParameters(ParameterDestination* table) override
    {
        table[firstControllerIndex].configureForAllChannels(0.0f, 1.0f, &first);
        table[firstControllerIndex + 1].configureForAllChannels(0.0f, 1.0f, &second);
        table[firstControllerIndex + 1].curve = 3;
    }
    float first = -1.0f;
    float second = -1.0f;
};

class ParameterTable : public ::testing::Test {
protected:
    std::unique_ptr<Synth> synth = std::make_unique<Synth>();
    Patch& patch(int channel) { return synth->getChannel(channel).patch; }
};

TEST_F(ParameterTable, IntegerTargetTruncates)
{
    struct Case {
        int value;
        int stored;
    };
    for (Case c : {Case{0, -24}, Case{64, 0}, Case{127, 24}, Case{100, 13}}) {
        synth->controllerChange(0, 0, c.value);
        EXPECT_EQ(patch(0).osc1Transpose, c.stored) << c.value;
    }
    synth->controllerChange(5, 4, 127);
    EXPECT_EQ(patch(5).osc3Transpose, 24);
    EXPECT_EQ(patch(0).osc3Transpose, 0);
}

TEST_F(ParameterTable, LinearEntriesUseTwoSingleOperations)
{
    synth->controllerChange(2, 12, 64);
    float x = static_cast<float>(64 / 127.0);
    float range = 0.35f - 0.002f;
    float product = range * x;
    EXPECT_EQ(patch(2).filter1Cutoff, product + 0.002f);
    // Not clamped: value bytes above 127 extrapolate.
    synth->controllerChange(3, 6, 255);
    EXPECT_NEAR(patch(3).osc1Level, 2.008f, 0.0005f);
    EXPECT_EQ(patch(3).osc1Level, static_cast<float>(255 / 127.0));
}

TEST_F(ParameterTable, EnvelopeStepCurve)
{
    synth->controllerChange(0, 20, 0);
    EXPECT_EQ(patch(0).envelopes[0][EnvelopeStage::Attack], static_cast<float>(5.668934136338066e-06));
    EXPECT_NEAR(patch(0).envelopes[0][EnvelopeStage::Attack], 1.0 / 176400, 1e-12);
    synth->controllerChange(0, 20, 127);
    EXPECT_EQ(patch(0).envelopes[0][EnvelopeStage::Attack], 1.0f);
    // 29..31: attack, decay, release of set 4; 19: its sustain.
    synth->controllerChange(1, 31, 127);
    synth->controllerChange(1, 19, 0);
    EXPECT_EQ(patch(1).envelopes[3][EnvelopeStage::Release], 1.0f);
    EXPECT_EQ(patch(1).envelopes[3][EnvelopeStage::Sustain], 0.0f);
    EXPECT_EQ(patch(1).envelopes[3][EnvelopeStage::Attack], 0.00001f);
}

TEST_F(ParameterTable, LfoRateCurve)
{
    synth->controllerChange(0, 32, 0);
    EXPECT_EQ(patch(0).lfo1Rate, static_cast<float>(1e-7));
    synth->controllerChange(0, 32, 127);
    EXPECT_EQ(patch(0).lfo1Rate, 1.0f);
    synth->controllerChange(0, 33, 64);
    float v = (1.0f - 0.0f) * static_cast<float>(64 / 127.0) + 0.0f;
    EXPECT_EQ(patch(0).lfo2Rate, static_cast<float>(pow(1e7, static_cast<double>(v - 1.0f))));
}

// Value 1 tells the house arithmetic from its near readings: x = 1 / 127 rounded to float,
// range x x and + minimum as two float operations (one rounding in double gives
// 0x1.36a6a6p-8), the curve-2 exponent rounded to float before the power (not
// 0x1.e79db4p-24), the curve-1 power of the float value scaled in double (176400^(v - 1)
// in double gives 0x1.a2668ep-18), the curve-3 constants as floats (0x1.062b62p-10 with
// the double ones).
TEST_F(ParameterTable, ValueOneGivesTheHouseRoundings)
{
    ProbeNode probe;
    probe.firstControllerIndex = 40;
    synth->getChain(0).add(&probe);
    synth->updateParameterTable();

    synth->controllerChange(0, 12, 1);
    EXPECT_EQ(patch(0).filter1Cutoff, 0x1.36a6a4p-8f);
    synth->controllerChange(0, 32, 1);
    EXPECT_EQ(patch(0).lfo1Rate, 0x1.e79db2p-24f);
    synth->controllerChange(0, 20, 1);
    EXPECT_EQ(patch(0).envelopes[0][EnvelopeStage::Attack], 0x1.a2669p-18f);
    synth->controllerChange(0, 41, 1);
    EXPECT_EQ(probe.second, 0x1.062b64p-10f);
}

TEST_F(ParameterTable, EffectEntriesReplacePatchEntriesForEveryChannel)
{
    ProbeNode probe;
    probe.firstControllerIndex = 12;
    synth->getChain(4).add(&probe);
    synth->updateParameterTable();

    float cutoff = patch(7).filter1Cutoff;
    synth->controllerChange(7, 12, 127);
    EXPECT_EQ(probe.first, 1.0f);
    EXPECT_EQ(patch(7).filter1Cutoff, cutoff);
    synth->controllerChange(15, 12, 0);
    EXPECT_EQ(probe.first, 0.0f);
    // Curve 3 on the next entry: 0.001 .. 0.2.
    synth->controllerChange(0, 13, 127);
    EXPECT_EQ(probe.second, static_cast<float>(static_cast<double>(0.199f) + static_cast<double>(0.001f)));
    EXPECT_NEAR(probe.second, 0.2f, 1e-7f);
    synth->controllerChange(0, 13, 0);
    EXPECT_EQ(probe.second, 0.001f);
    // Entries the node does not take still reach the patches.
    synth->controllerChange(7, 14, 0);
    EXPECT_EQ(patch(7).filter2Cutoff, 0.002f);
}

TEST_F(ParameterTable, TapeEchoDelayTimeCurve)
{
    auto echo = std::make_unique<EffectTapeEcho>();
    echo->firstControllerIndex = 53;
    synth->getChain(0).add(echo.get());
    synth->updateParameterTable();
    synth->controllerChange(3, 53, 127);
    EXPECT_EQ(echo->delayTime, static_cast<float>(static_cast<double>(0.199f) + static_cast<double>(0.001f)));
    EXPECT_NEAR(echo->delayTime, 0.2f, 1e-7f);
    synth->controllerChange(3, 53, 0);
    EXPECT_EQ(echo->delayTime, 0.001f);
    synth->controllerChange(3, 54, 127);
    EXPECT_EQ(echo->feedback, 1.0f);
}

TEST_F(ParameterTable, LaterRegistrationWins)
{
    ProbeNode earlier, sameChainLater, laterChain;
    synth->getChain(2).add(&earlier);
    synth->getChain(2).add(&sameChainLater);
    synth->updateParameterTable();
    synth->controllerChange(0, 128, 127);
    EXPECT_EQ(earlier.first, -1.0f);
    EXPECT_EQ(sameChainLater.first, 1.0f);

    synth->getChain(1).add(&laterChain); // chain 1 registers before chain 2
    synth->getChain(3).add(&laterChain);
    synth->updateParameterTable();
    synth->controllerChange(0, 128, 0);
    EXPECT_EQ(sameChainLater.first, 1.0f);
    EXPECT_EQ(laterChain.first, 0.0f);
}

TEST_F(ParameterTable, ChangesOutsideTheTableDoNothing)
{
    Patch before = Patch();
    synth->controllerChange(16, 0, 127);  // a bus channel
    synth->controllerChange(255, 6, 127); // no such channel
    synth->controllerChange(0, patchControllerCount, 127); // the first entry past the patch's
    synth->controllerChange(0, 160, 127); // beyond the table
    synth->controllerChange(0, 255, 127);
    for (int i = 0; i < instrumentChannelCount; i++)
        EXPECT_EQ(0, memcmp(static_cast<PatchRecord*>(&patch(i)), static_cast<PatchRecord*>(&before), patchRecordSize));
}

} // namespace
