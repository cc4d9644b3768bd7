#include "liborvex/playback/player.h"

#include "doubles/manualdevice.h"
#include "unit/trackbuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

using namespace Orvex;

namespace {

// The mini variant rounds to the nearest integer, ties to even, after the same clamp and
// single-precision scale.
TEST(MiniPlayer, ConvertRoundsToNearestEven)
{
    struct Case {
        float x;
        short v;
    };
    const Case cases[] = {
        {0.5f, 16384}, {-0.5f, -16384}, {0.25f, 8192}, {1.5f, 32767}, {-1.5f, -32767}, {0.99999f, 32767},
        {NAN, 0},
    };
    TrackBuilding::TrackBuilder block;
    block.mask(0).emptyChains().events({});
    Platform::ManualDevice device;
    auto player = std::make_unique<Player>(nullptr, block.bytes.data(), static_cast<unsigned>(block.size()), &device);
    // One case a frame, all in one call: four samples at a time, the odd frame last.
    const int frames = sizeof cases / sizeof cases[0];
    float in[2 * frames];
    short out[2 * frames];
    for (int i = 0; i < frames; i++)
        in[2 * i] = in[2 * i + 1] = cases[i].x;
    player->convert(out, frames, in);
    for (int i = 0; i < 2 * frames; i++)
        EXPECT_EQ(out[i], cases[i / 2].v) << cases[i / 2].x;
}

// The mini variant ignores the device's results and goes on: a device that refuses the format
// leaves it without a buffer to play, silent, but it starts, streams and stops all the same.
TEST(MiniPlayer, GoesOnSilentlyWhenTheDeviceRefusesTheFormat)
{
    TrackBuilding::TrackBuilder block;
    block.mask(0).emptyChains().events({});
    Platform::ManualDevice device;
    device.formatError = -EINVAL;
    auto player = std::make_unique<Player>(nullptr, block.bytes.data(), static_cast<unsigned>(block.size()), &device);
    player->start();
    Platform::sleepMilliseconds(20);
    player.reset();
    EXPECT_EQ(device.buffer, nullptr); // nothing ever played
}

} // namespace
