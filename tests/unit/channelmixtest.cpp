#include "liborvex/effects/channelmix.h"

#include "liborvex/effects/mixfunctions.h"
#include "liborvex/math/lanes.h"
#include "liborvex/playback/synth.h"
#include "unit/testnodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Orvex;
using OrvexTest::SourceNode;

namespace {

uint32_t bitsOf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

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
    EXPECT_EQ(softClip(0.3f), 0x1.2b3f22p-2f);
    EXPECT_EQ(softClip(-2.9f), -0x1.fffebap-1f);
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

// All three bands on, worked out sample by sample in single precision with the saturator exact:
// pins the order of every product and sum in the bands and the point where the send is taken.
TEST_F(MixFixture, EqualisedBlockMatchesWorkedValues)
{
    mix.drive = 1.2f;
    mix.volume = 0.7f;
    mix.highGain = 6.0f;
    mix.midGain = -4.0f;
    mix.midFrequency = 0.1f;
    mix.midBandwidth = 0.02f;
    mix.lowGain = 3.0f;
    mix.sends[2] = 0.5f;
    mix.updateEqualizer();
    const float input[] = {0.5f, -0.25f, 0.8f, 0.1f, -0.6f, 0.3f, 0.0f, 0.9f, 2.9f, -3.5f};
    const float expectedOut[] = {0x1.13c312p-1f, -0x1.fd1f48p-2f, 0x1.c3a052p-1f, -0x1.52b17ap-3f, -0x1.422dfep-1f,
                                 0x1.3b0224p-1f, -0x1.e29f6cp-4f, 0x1.a646bcp-1f, 0x1.5be06ep-1f, -0x1.5bf9aap+0f};
    const float expectedBus[] = {0x1.44f90cp-1f, -0x1.aea288p-4f, 0x1.c29716p-1f, 0x1.0e1384p-3f, -0x1.988368p-3f,
                                 0x1.610188p-1f, 0x1.53a27ep-3f, 0x1.ada03ep-1f, 0x1.787bbcp-1f, -0x1.711b86p-1f};
    const int frames = 10;
    float* bus2 = synth->getChannel(18).output.data();
    for (int j = 0; j < frames; j++) {
        source.output.data()[j] = input[j];
        bus2[j] = 0.25f;
    }
    mix.process(frames);
    for (int j = 0; j < frames; j++) {
        EXPECT_EQ(mix.output.data()[j], expectedOut[j]) << j;
        EXPECT_EQ(bus2[j], expectedBus[j]) << j;
    }
}

// A zero send adds v x 0 to its bus: nothing while v is finite, NaN once it is not (an EQ
// gain that overflows, a NaN input), whatever the sign of the zero. The NaN stands in the
// remainder of a 3-frame block and in the middle group of four of an 11-frame block.
TEST_F(MixFixture, ZeroSendsTurnTheirBusNaNOnlyForASampleThatIsNotFinite)
{
    mix.sends[0] = 0.0f;
    mix.sends[1] = -0.0f;
    mix.sends[2] = 1.0f;
    struct Case {
        int frames, nanAt;
    } cases[] = {{3, 1}, {11, 5}, {11, -1}};
    for (const Case& c : cases) {
        for (int b = 0; b < 3; b++)
            for (int j = 0; j < c.frames; j++)
                synth->getChannel(16 + b).output.data()[j] = 0.0f;
        for (int j = 0; j < c.frames; j++)
            source.output.data()[j] = j == c.nanAt ? __builtin_nanf("") : (j % 2 ? -0.25f : 0.5f);
        mix.process(c.frames);
        for (int b = 0; b < 2; b++)
            for (int j = 0; j < c.frames; j++) {
                const float got = synth->getChannel(16 + b).output.data()[j];
                if (j == c.nanAt) {
                    EXPECT_TRUE(got != got) << c.frames << " frames, bus " << b << " sample " << j;
                } else {
                    EXPECT_EQ(got, 0.0f) << c.frames << " frames, bus " << b << " sample " << j;
                    EXPECT_FALSE(__builtin_signbit(got)) << c.frames << " frames, bus " << b << " sample " << j;
                }
            }
    }
}

// A block gives the same bits as the same samples one call at a time, for every set of
// enabled bands: outputs, sends (one of them 0) and the bands' histories. The input crosses
// +-3 and holds an infinity, and in half of the runs a NaN.
// The saturator four lanes to one AVX2 division against two to an SSE2 division: floats
// every few thousand bit patterns over the whole range (both signs, subnormals, +-3 and the
// saturated side, infinities, NaNs), with drives that scale into and out of [-3, 3].
TEST(SoftClip, FourToADivisionEqualsTwoToADivision)
{
    if (wideLanePath() != WideLanePath::Avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<float> input;
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093) {
        float x;
        const uint32_t b = static_cast<uint32_t>(bits);
        std::memcpy(&x, &b, sizeof x);
        input.push_back(x);
    }
    for (float x : {3.0f, -3.0f, 0x1.7fffffp1f, -0x1.800002p1f, 0.0f, -0.0f})
        input.push_back(x);
    input.resize((input.size() + 3) / 4 * 4, 1.0f);
    std::vector<float> wide(input.size());
    for (float drive : {1.0f, -1.3f, 0.001f, 1e30f}) {
        softClipBlockAvx2(input.data(), drive, wide.data(), static_cast<int>(input.size()));
        for (size_t j = 0; j < input.size(); j += 4) {
            float narrow[4];
            _mm_storeu_ps(narrow, softClipLanes(_mm_mul_ps(_mm_loadu_ps(&input[j]), _mm_set1_ps(drive))));
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(bitsOf(narrow[k]), bitsOf(wide[j + k])) << input[j + k] << " x " << drive;
        }
    }
}

// For each path of the saturator's lanes the processor has.
TEST(ChannelMix, ABlockEqualsItsSamplesOneByOneForEveryBandSet)
{
    const WideLanePath detected = wideLanePath();
    std::vector<WideLanePath> paths = {WideLanePath::Sse2};
    if (detected == WideLanePath::Avx2)
        paths.push_back(WideLanePath::Avx2);
    const int frames = 23;
    // Bits 2, 1, 0 of run enable the high, mid and low band; runs 8 to 15 have the NaN.
    for (int run = 0; run < 16 * static_cast<int>(paths.size()); run++) {
        forceWideLanePath(paths[run / 16]);
        const int bands = run & 7;
        float input[frames];
        for (int j = 0; j < frames; j++)
            input[j] = 3.6f * static_cast<float>((j * 7) % 11 - 5) / 5.0f;
        input[9] = -__builtin_inff();
        if (run & 8)
            input[17] = __builtin_nanf("");
        struct Side {
            std::unique_ptr<Synth> synth = std::make_unique<Synth>();
            SourceNode source;
            ChannelMix& mix = synth->getChannelMix(2);
        } whole, single;
        for (Side* side : {&whole, &single}) {
            ChannelMix& mix = side->mix;
            mix.inputs.add(&side->source);
            mix.drive = 1.3f;
            mix.volume = 0.6f;
            mix.highGain = bands & 4 ? 5.0f : 0.0f;
            mix.midGain = bands & 2 ? -7.0f : 0.0f;
            mix.midFrequency = 0.07f;
            mix.lowGain = bands & 1 ? 4.0f : 0.0f;
            mix.sends[1] = 0.0f;
            mix.sends[3] = 0.375f;
            mix.updateEqualizer();
        }
        for (int j = 0; j < frames; j++)
            whole.source.output.data()[j] = input[j];
        whole.mix.process(frames);
        for (int j = 0; j < frames; j++) {
            single.source.output.data()[0] = input[j];
            single.mix.process(1);
            const float* bus1 = single.synth->getChannel(17).output.data();
            const float* bus3 = single.synth->getChannel(19).output.data();
            EXPECT_EQ(bitsOf(single.mix.output.data()[0]), bitsOf(whole.mix.output.data()[j])) << run << " " << j;
            EXPECT_EQ(bitsOf(bus1[0]), bitsOf(whole.synth->getChannel(17).output.data()[j])) << run << " " << j;
            EXPECT_EQ(bitsOf(bus3[0]), bitsOf(whole.synth->getChannel(19).output.data()[j])) << run << " " << j;
            single.synth->getChannel(17).output.data()[0] = 0.0f;
            single.synth->getChannel(19).output.data()[0] = 0.0f;
        }
        const float wholeState[] = {whole.mix.highState, whole.mix.midX1, whole.mix.midX2,
                                    whole.mix.midY1,     whole.mix.midY2, whole.mix.lowState};
        const float singleState[] = {single.mix.highState, single.mix.midX1, single.mix.midX2,
                                     single.mix.midY1,     single.mix.midY2, single.mix.lowState};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(bitsOf(singleState[i]), bitsOf(wholeState[i])) << run << " state " << i;
    }
    forceWideLanePath(detected);
}

// Blocks that start with silence, whose settled sample is sent and written without the
// bands, against the same samples one call at a time, for every set of enabled bands:
// outputs, both buses (one send 0) and the histories. Silence long enough to settle after a
// signal (a boosted low shelf settles at a subnormal), silence of -0 (never settled), a
// negative drive (+0 saturates to -0), a NaN in the signal that the histories keep, calls
// that end inside the silence.
TEST(ChannelMix, SettledSilenceEqualsItsSamplesOneByOne)
{
    struct Case {
        const char* name;
        float drive;
        float silence;
        bool nan;
    };
    const Case cases[] = {
        {"plain", 1.3f, 0.0f, false},
        {"negative zero silence", 1.3f, -0.0f, false},
        {"negative drive", -1.3f, 0.0f, false},
        {"NaN kept", 1.3f, 0.0f, true},
    };
    const int calls[] = {441, 8820, 8820, 13, 8820, 8820, 8820, 100};
    for (const Case& c : cases) {
        for (int bands = 0; bands < 8; bands++) {
            std::vector<float> input;
            for (int j = 0; j < 441; j++)
                input.push_back(0.8f * std::sin(j * 0.07f) + 0.3f * std::sin(j * 1.9f));
            if (c.nan)
                input[200] = __builtin_nanf("");
            input.resize(input.size() + 26000, c.silence);
            for (int j = 0; j < 400; j++)
                input.push_back(0.5f * std::sin(j * 0.13f));
            input.resize(input.size() + 17700, c.silence);
            struct Side {
                std::unique_ptr<Synth> synth = std::make_unique<Synth>();
                SourceNode source;
                ChannelMix& mix = synth->getChannelMix(2);
            } blocks, single;
            for (Side* side : {&blocks, &single}) {
                ChannelMix& mix = side->mix;
                mix.inputs.add(&side->source);
                mix.drive = c.drive;
                mix.volume = -0.6f;
                mix.highGain = bands & 4 ? -5.0f : 0.0f;
                mix.midGain = bands & 2 ? 7.0f : 0.0f;
                mix.midFrequency = 0.07f;
                mix.lowGain = bands & 1 ? 4.0f : 0.0f;
                mix.sends[1] = 0.0f;
                mix.sends[3] = 0.375f;
                mix.updateEqualizer();
            }
            float* blockBuses[] = {blocks.synth->getChannel(17).output.data(),
                                   blocks.synth->getChannel(19).output.data()};
            float* singleBuses[] = {single.synth->getChannel(17).output.data(),
                                    single.synth->getChannel(19).output.data()};
            size_t at = 0;
            for (int call = 0; at < input.size(); call++) {
                const int n = std::min<int>(calls[call % 8], static_cast<int>(input.size() - at));
                std::copy(input.begin() + at, input.begin() + at + n, blocks.source.output.data());
                for (float* bus : blockBuses)
                    std::fill(bus, bus + n, 0.0f);
                blocks.mix.process(n);
                for (int j = 0; j < n; j++) {
                    single.source.output.data()[0] = input[at + j];
                    for (float* bus : singleBuses)
                        bus[0] = 0.0f;
                    single.mix.process(1);
                    ASSERT_EQ(bitsOf(single.mix.output.data()[0]), bitsOf(blocks.mix.output.data()[j]))
                        << c.name << ", bands " << bands << ", sample " << at + j;
                    for (int b = 0; b < 2; b++)
                        ASSERT_EQ(bitsOf(singleBuses[b][0]), bitsOf(blockBuses[b][j]))
                            << c.name << ", bands " << bands << ", sample " << at + j << ", bus " << b;
                }
                at += n;
                const float blockState[] = {blocks.mix.highState, blocks.mix.midX1, blocks.mix.midX2,
                                            blocks.mix.midY1,     blocks.mix.midY2, blocks.mix.lowState};
                const float singleState[] = {single.mix.highState, single.mix.midX1, single.mix.midX2,
                                             single.mix.midY1,     single.mix.midY2, single.mix.lowState};
                for (int i = 0; i < 6; i++)
                    ASSERT_EQ(bitsOf(singleState[i]), bitsOf(blockState[i]))
                        << c.name << ", bands " << bands << ", state " << i << " after " << at;
            }
        }
    }
}

// A mix node whose input is the bus it sends to reads each sample before adding to it, in
// the groups of four of a block as in its remainder.
TEST(ChannelMix, AnInputThatIsItsOwnSendBusReadsEachSampleFirst)
{
    auto synth = std::make_unique<Synth>();
    ChannelMix& mix = synth->getChannelMix(16);
    Channel& bus = synth->getChannel(16);
    mix.inputs.add(&bus);
    mix.sends[0] = 0.5f;
    const int frames = 11;
    float input[frames];
    for (int j = 0; j < frames; j++) {
        input[j] = 0.25f * static_cast<float>(j % 5) - 0.5f;
        bus.output.data()[j] = input[j];
    }
    mix.process(frames);
    for (int j = 0; j < frames; j++) {
        const float v = softClip(input[j]);
        EXPECT_EQ(mix.output.data()[j], v) << j;
        EXPECT_EQ(bus.output.data()[j], input[j] + v * 0.5f) << j;
    }
}

TEST(ChannelMix, WrongInputCountFailsEvenForZeroFrames)
{
    auto synth = std::make_unique<Synth>();
    ChannelMix& mix = synth->getChannelMix(3);
    try {
        mix.process(0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "At src/libs/orvex/liborvex/effects/channelmix.cpp:48:\ninputs.Size() == 1");
    }
}

} // namespace
