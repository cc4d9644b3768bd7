// The loader and the controller table under the mini variant: integer targets round to
// nearest, and a bad block ends the process silently.
#include "liborvex/track/track.h"

#include "unit/trackbuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Orvex;
using namespace TrackBuilding;

namespace {

// Controller changes go straight to a Synth here, while the other tests build a block in memory,
// load it through Track into a Synth and read back what arrived. Value 64 shows the rounding near
// zero: 64 / 127 x 48 - 24 is 0.19, stored as 0.
TEST(TrackMini, IntegerControllerTargetsRoundToNearest)
{
    auto synth = std::make_unique<Synth>();
    struct Case {
        int value;
        int stored;
    };
    // 100 / 127 x 48 - 24 = 13.795...: 14 here, 13 in the player variant.
    for (Case c : {Case{0, -24}, Case{64, 0}, Case{100, 14}, Case{127, 24}}) {
        synth->controllerChange(0, 2, c.value);
        EXPECT_EQ(synth->getChannel(0).patch.osc2Transpose, c.stored) << c.value;
    }
}

TrackBuilder smallTrack()
{
    TrackBuilder b;
    b.mask(1).patch(Patch()).plainChain(0).emptyChains().events({noteOn(0, 60, 200, 0), noteOff(0, 60, 4000)});
    return b;
}

// The second event keeps its 4000 as a delta. Twenty blocks of 441 frames give 8820 frames in all,
// and peak starts at 0, so only positive samples can raise it.
TEST(TrackMini, LoadsAndPlays)
{
    TrackBuilder block = smallTrack();
    auto synth = std::make_unique<Synth>();
    Track track(block.bytes.data(), block.size(), *synth);
    float stereo[2 * 441];
    float peak = 0;
    for (int b = 0; b < 20; b++) {
        synth->render(stereo, 441);
        for (float x : stereo)
            peak = x > peak ? x : peak;
    }
    EXPECT_GT(peak, 0.1f);
    ASSERT_EQ(track.eventCount, 2);
    EXPECT_EQ(track.events[1].delta, 4000);
}

// The NaN cutoff and the infinite mix volume must come through loading unchanged; nothing is
// rendered from them.
TEST(TrackMini, TrustsTheValuesOfItsRecords)
{
    Patch patch;
    patch.filter1Cutoff = std::numeric_limits<float>::quiet_NaN();
    TrackBuilder block;
    block.mask(1).patch(patch).chain(2).mixNode({1.0f, std::numeric_limits<float>::infinity()}, {1});
    block.channelNode(0).emptyChains().events({});
    auto synth = std::make_unique<Synth>();
    Track track(block.bytes.data(), block.size(), *synth);
    EXPECT_TRUE(std::isnan(synth->getChannel(0).patch.filter1Cutoff));
    EXPECT_TRUE(std::isinf(synth->getChannelMix(0).volume));
}

// Three bytes are missing from the end. The synth and track are made inside the statement, so the
// exit happens in the child process; the pattern accepts only an empty stderr.
TEST(TrackMiniDeathTest, TruncatedBlockEndsTheProcessSilently)
{
    TrackBuilder block = smallTrack();
    EXPECT_EXIT(
        {
            auto synth = std::make_unique<Synth>();
            Track track(block.bytes.data(), block.size() - 3, *synth);
        },
        ::testing::ExitedWithCode(1), "^$");
}

} // namespace
