/*
 * Renders small hand-built graphs through a Synth and checks the stereo block by exact value. A
 * source feeds a channel's mix through inputs, both are put in a chain, and render() runs the
 * chains and sums the mixes with their pan gains. The mix is added before its source, yet the
 * first block already carries the source's value: the node added last is processed first.
 */
#include "liborvex/playback/synth.h"

#include "liborvex/math/random.h"
#include "unit/testnodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Orvex;
using OrvexTest::SourceNode;

namespace {

std::unique_ptr<Synth> newSynth() { return std::make_unique<Synth>(); }

TEST(Synth, FreshEngineRendersExactSilence)
{
    auto synth = newSynth();
    std::vector<float> block(2 * maxBlockFrames, 123.0f);
    for (int frames : {0, 1, 441, maxBlockFrames}) {
        std::fill(block.begin(), block.end(), 123.0f);
        synth->render(block.data(), frames);
        for (int i = 0; i < 2 * frames; i++)
            ASSERT_EQ(block[i], 0.0f) << frames;
        // Samples past the requested frames keep the marker value; with 0 frames the block is
        // untouched throughout.
        for (size_t i = 2 * frames; i < block.size(); i++)
            ASSERT_EQ(block[i], 123.0f) << frames;
    }
}

TEST(Synth, MixNodeReachesMasterThroughPanGains)
{
    auto synth = newSynth();
    SourceNode source;
    source.value = 0.25f;
    ChannelMix& mix = synth->getChannelMix(2);
    // Pan turns down the far side only: at 0.5 the left gain is 0.5 and the right stays 1.
    mix.pan = 0.5f;
    mix.updatePan();
    mix.inputs.add(&source);
    synth->getChain(2).add(&mix);
    synth->getChain(2).add(&source);

    float block[8];
    synth->render(block, 4);
    float v = softClip(0.25f);
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(block[2 * j], v * 0.5f);
        EXPECT_EQ(block[2 * j + 1], v * 1.0f);
    }
}

TEST(Synth, BusInputsAreClearedEveryBlock)
{
    auto synth = newSynth();
    SourceNode source;
    source.value = 0.5f;
    ChannelMix& mix = synth->getChannelMix(0);
    mix.sends[1] = 1.0f;
    mix.inputs.add(&source);
    synth->getChain(0).add(&mix);
    synth->getChain(0).add(&source);

    float block[2 * 16];
    // Send 1 feeds channel 17, the second bus.
    float* bus = synth->getChannel(17).output.data();
    for (int pass = 0; pass < 3; pass++) {
        // A leftover value: were the bus not cleared, the send would add to 99 and the result
        // would be wrong in the first pass.
        bus[0] = 99.0f;
        synth->render(block, 16);
        EXPECT_EQ(bus[0], softClip(0.5f)) << pass;
    }
}

TEST(Synth, NodeListedInTwoChainsIsProcessedTwice)
{
    auto synth = newSynth();
    SourceNode shared;
    for (int c : {4, 5}) {
        ChannelMix& mix = synth->getChannelMix(c);
        mix.inputs.add(&shared);
        synth->getChain(c).add(&mix);
        synth->getChain(c).add(&shared);
    }
    float block[2];
    // Zero frames still run each chain, so the shared node is called once for chain 4 and once for
    // chain 5.
    synth->render(block, 0);
    EXPECT_EQ(shared.calls, 2);
    synth->render(block, 1);
    EXPECT_EQ(shared.calls, 4);
}

// A source whose block holds how often it has been processed.
class CountingSource : public EffectBase {
public:
    CountingSource() : EffectBase(nodeChannel, 0) {}
    void process(int frameCount) override
    {
        calls++;
        // Eighths are exact in float: 0.125 after the first call, 0.25 after the second.
        for (int j = 0; j < frameCount; j++)
            output.data()[j] = static_cast<float>(calls) / 8.0f;
    }
    int calls = 0;
};

// The stereo block takes each chain's mix as the chain left it: a mix listed again in a later
// chain is processed anew there, and the earlier chain's sum keeps its earlier block. Seven
// frames: groups of four and the frames after them.
TEST(Synth, MixListedInALaterChainAddsWhatEachChainLeft)
{
    auto synth = newSynth();
    CountingSource source;
    ChannelMix& mix = synth->getChannelMix(3);
    mix.pan = -0.5f;
    mix.updatePan();
    mix.inputs.add(&source);
    for (int c : {3, 9}) {
        synth->getChain(c).add(&mix);
        synth->getChain(c).add(&source);
    }
    float block[14];
    synth->render(block, 7);
    const float first = softClip(1.0f / 8.0f);
    const float second = softClip(2.0f / 8.0f);
    for (int j = 0; j < 7; j++) {
        // Summed left to right from 0.0f as the engine adds its chains; another grouping could
        // round differently and fail the exact comparison.
        EXPECT_EQ(block[2 * j], 0.0f + first * mix.leftGain + second * mix.leftGain) << j;
        EXPECT_EQ(block[2 * j + 1], 0.0f + first * mix.rightGain + second * mix.rightGain) << j;
    }
}

TEST(Synth, ChainWithLeftOnlyGainsFeedsOnlyTheLeftSide)
{
    auto synth = newSynth();
    SourceNode source;
    source.value = 0.1f;
    ChannelMix& mix = synth->getChannelMix(7);
    // Fully left: gain 1 on the left and 0 on the right.
    mix.pan = -1.0f;
    mix.updatePan();
    mix.inputs.add(&source);
    synth->getChain(7).add(&mix);
    synth->getChain(7).add(&source);
    float block[2];
    synth->render(block, 1);
    EXPECT_EQ(block[0], softClip(0.1f));
    EXPECT_EQ(block[1], 0.0f);
}

TEST(Synth, ChannelsKnowTheirIndexAndEngine)
{
    auto synth = newSynth();
    for (int i = 0; i < channelCount; i++) {
        EXPECT_EQ(synth->getChannel(i).channelIndex, i);
        EXPECT_EQ(synth->getChannel(i).synth, synth.get());
        EXPECT_EQ(synth->getChannelMix(i).synth, synth.get());
        // The mixes hold plain pointers into the bus channels' blocks, so those blocks must stay
        // where they are for the life of the engine.
        for (int b = 0; b < busCount; b++)
            EXPECT_EQ(synth->getChannelMix(i).busInputs[b], synth->getChannel(firstBusChannel + b).output.data());
        EXPECT_TRUE(synth->getChain(i).isEmpty());
    }
}

} // namespace

