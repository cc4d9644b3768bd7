#include "liborvex/channelmix.h"

#include "liborvex/synth.h"
#include "unit/testnodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Orvex;
using OrvexTest::SourceNode;

namespace {

struct MixFixture : ::testing::Test {
    std::unique_ptr<Synth> synth = std::make_unique<Synth>();
    SourceNode source;
    ChannelMix& mix = synth->getChannelMix(1);

    void SetUp() override { mix.inputs.add(&source); }

    float processOne(float x)
    {
        source.value = x;
        source.process(1);
        mix.process(1);
        return mix.output.data()[0];
    }
};

TEST(PanGains, Law)
{
    struct Case {
        float pan, left, right;
    } cases[] = {{0, 1, 1}, {0.5f, 0.5f, 1}, {-1, 1, 0}, {1, 0, 1}, {-0.25f, 1, 0.75f}};
    for (const Case& c : cases) {
        PanGains g = panGains(c.pan);
        EXPECT_EQ(g.left, c.left) << c.pan;
        EXPECT_EQ(g.right, c.right) << c.pan;
    }
}

TEST(SoftClip, SaturatesBeyondThree)
{
    EXPECT_EQ(softClip(1.0f), 0.7777778f);
    EXPECT_EQ(softClip(-1.0f), -0.7777778f);
    EXPECT_EQ(softClip(3.0f), 1.0f);
    EXPECT_EQ(softClip(3.5f), 1.0f);
    EXPECT_EQ(softClip(-3.5f), -1.0f);
    EXPECT_NEAR(softClip(0.001f), 0.001f, 1e-9f);
}

TEST_F(MixFixture, DefaultsSaturateOnly)
{
    EXPECT_EQ(processOne(1.0f), 0.7777778f);
    EXPECT_EQ(processOne(-1.0f), -0.7777778f);
    mix.drive = 3.5f;
    EXPECT_EQ(processOne(1.0f), 1.0f);
    EXPECT_EQ(processOne(-1.0f), -1.0f);
}

TEST_F(MixFixture, BandsAtOneThousandthOfADecibelStayBypassed)
{
    for (float gain : {0.001f, -0.001f}) {
        mix.lowGain = mix.midGain = mix.highGain = gain;
        mix.updateEqualizer();
        EXPECT_FALSE(mix.lowEnabled || mix.midEnabled || mix.highEnabled);
        EXPECT_EQ(processOne(0.3f), softClip(0.3f));
    }
    mix.lowGain = mix.midGain = mix.highGain = 0.0011f;
    mix.updateEqualizer();
    EXPECT_TRUE(mix.lowEnabled && mix.midEnabled && mix.highEnabled);
    EXPECT_NE(processOne(0.3f), softClip(0.3f));
}

TEST_F(MixFixture, DefaultPeakCentresAtHalfTheSampleRate)
{
    // midFrequency 0.5 gives d = -cos(pi) = 1 before the (1 - c) factor.
    mix.midGain = 6.0f;
    mix.updateEqualizer();
    EXPECT_EQ(mix.mid.d, (1.0f - mix.mid.c) * 1.0f);
}

TEST_F(MixFixture, SendsAreTakenBeforeVolume)
{
    mix.volume = 0.5f;
    mix.sends[0] = 1.0f;
    mix.sends[5] = 0.25f;
    float* bus0 = synth->getChannel(16).output.data();
    float* bus5 = synth->getChannel(21).output.data();
    bus0[0] = 0.125f;
    bus5[0] = 0;
    float out = processOne(1.0f);
    EXPECT_EQ(out, 0.7777778f * 0.5f);
    EXPECT_EQ(bus0[0], 0.125f + 0.7777778f);
    EXPECT_EQ(bus5[0], 0.7777778f * 0.25f);
}

TEST(ChannelMix, WrongInputCountFailsEvenForZeroFrames)
{
    auto synth = std::make_unique<Synth>();
    ChannelMix& mix = synth->getChannelMix(3);
    try {
        mix.process(0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "At src/libs/orvex/liborvex/channelmix.cpp:48:\ninputs.Size() == 1");
    }
}

} // namespace
