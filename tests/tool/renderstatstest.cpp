// The figures of orvex render --stats: what counts as clipped, the peak voice counts, the
// end of the last voice, and the voice count read from a ring that wraps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "commands/renderstats.h"

using namespace OrvexTool;

namespace {

TEST(RenderStats, CountsOnlyWhatTheConversionClips)
{
    RenderStats stats;
    int none[statsChannelCount] = {};
    const float block[8] = {0.5f, -1.0f, 1.0f, -0.25f, 1.0001f, -3.0f, std::nanf(""), 0.0f};
    stats.addBlock(block, 4, 1000, none);
    EXPECT_EQ(stats.clippedSamples, 2); // 1.0001 and -3; exactly +-1 converts unclipped
    EXPECT_FLOAT_EQ(stats.peak, 3.0f);
    EXPECT_EQ(stats.frames, 4);
    // Not finite is counted apart, with the frame of the first: NaN is no loud sample.
    EXPECT_EQ(stats.nonFiniteSamples, 1);
    EXPECT_EQ(stats.firstNonFiniteFrame, 1003);
    const float infinite[4] = {0.25f, INFINITY, -INFINITY, 0.5f};
    stats.addBlock(infinite, 2, 2000, none);
    EXPECT_EQ(stats.nonFiniteSamples, 3);
    EXPECT_EQ(stats.firstNonFiniteFrame, 1003);
    EXPECT_FLOAT_EQ(stats.peak, 3.0f);
}

TEST(RenderStats, KeepsPeakVoicesAndTheEndOfTheLastVoice)
{
    RenderStats stats;
    float silence[2 * 10] = {};
    int first[statsChannelCount] = {}, second[statsChannelCount] = {}, empty[statsChannelCount] = {};
    first[3] = 2;
    first[16] = 0;
    second[3] = 1;
    second[7] = 5;
    stats.addBlock(silence, 10, 0, first);
    stats.addBlock(silence, 10, 10, second);
    stats.addBlock(silence, 10, 20, empty);
    stats.addBlock(silence, 10, 30, empty);
    EXPECT_EQ(stats.peakVoices[3], 2);
    EXPECT_EQ(stats.peakVoices[7], 5);
    EXPECT_EQ(stats.peakVoices[0], 0);
    EXPECT_EQ(stats.lastVoiceFrame, 20);
    EXPECT_EQ(stats.frames, 40);
}

// Just enough of a synth for countVoices: channels with a ring of slots.
struct FakeRing {
    void** begin;
    void** end;
    void** head;
    void** tail;
};
struct FakeChannel {
    FakeRing voices;
};
struct FakeSynth {
    FakeChannel channels[statsChannelCount];
    FakeChannel& getChannel(int i) { return channels[i]; }
};

TEST(RenderStats, CountsVoicesInARingThatWraps)
{
    void* slots[8] = {};
    FakeSynth synth;
    for (FakeChannel& channel : synth.channels)
        channel.voices = {slots, slots + 8, slots + 2, slots + 2};
    synth.channels[1].voices.tail = slots + 5;  // head 2, tail 5: three voices
    synth.channels[2].voices.head = slots + 6;  // head 6, tail 2: wrapped, four voices
    synth.channels[3].voices.head = slots + 3;  // head 3, tail 2: the full ring, seven
    int counts[statsChannelCount];
    countVoices(synth, counts);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 3);
    EXPECT_EQ(counts[2], 4);
    EXPECT_EQ(counts[3], 7);
}

TEST(RenderStats, TheRenderCommandPrintsTheFigures)
{
    char dir[] = "/tmp/orvexstatsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string out = std::string(dir) + "/stdout.txt";
    std::string command = std::string(ORVEX_TOOL) + " render -o " + dir + "/one.wav --seconds 1 --stats --quiet >" + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    EXPECT_NE(text.str().find("peak level: "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("clipped samples: 0 of 88200 (0.0000 %)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("peak voices per channel: 5:"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("last voice ended: 1.000 s (of 1.000 s rendered)"), std::string::npos) << text.str();
}

} // namespace
