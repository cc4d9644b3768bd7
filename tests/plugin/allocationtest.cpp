// The audio thread's part of the LV2 instrument (run, and the worker's answers it takes)
// allocates nothing: with MIDI and port moves at small and large blocks, while new sounds
// arrive from the worker, and in song mode through a jump and its catch-up. Every malloc of
// this binary passes through the hook of allocationcount.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alloc/allocationcount.h"
#include "phrases.h"

namespace {

TEST(PluginAllocation, TheAudioThreadAllocatesNothing)
{
    char dir[] = "/tmp/orvexlv2.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string tone = std::string(dir) + "/tone.orvex";
    FILE* file = std::fopen(tone.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(toneSource, file);
    std::fclose(file);

    HostedInstrument instrument(host());
    instrument.audioThread = countAllocations;
    const long before = allocationCount();
    playPhrase(instrument, larkspillPhrase, phraseFrames, 37, {{20000, "ch4_cc12", 10, 3, 12}});
    std::vector<float> out;
    out.reserve(2 * 60 * 8192);
    instrument.chooseSounds(tone);
    instrument.run(4096, out);
    playPhrase(instrument, tonePhrase, phraseFrames, 4096);
    instrument.setControl("song", 1);
    for (int b = 0; b < 20; b++)
        instrument.run(1024, out);
    instrument.position(44100 * 20, 1);
    for (int b = 0; b < 20; b++)
        instrument.run(1024, out);
    instrument.run(8192, out);
    EXPECT_EQ(allocationCount() - before, 0);
    // The sounds arrived (announced again when song mode reloaded them).
    ASSERT_FALSE(instrument.notified.empty());
    EXPECT_EQ(instrument.notified.back(), tone);
    std::remove(tone.c_str());
    rmdir(dir);
}

} // namespace
