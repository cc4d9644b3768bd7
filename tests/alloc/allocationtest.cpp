// Once a track is loaded, rendering allocates nothing on the heap, in either variant: not
// in a block without events, not in one full of note-ons (poly and mono, voices with their
// own LFOs, more voices than play at once), not in one of controller changes (patch fields
// and every effect, a tape echo's delay time among them). Every malloc of this program
// passes through the hook of allocationcount.cpp and is counted while a render runs.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "alloc/allocationcount.h"
#include "engines/enginerender.h"
#include "compiler/sourcecompiler.h"

namespace {

using namespace OrvexTool;

constexpr int blockFrames = 4410;

// Blocks of 4410 frames: 1 has no events, 2 starts notes, 4 changes controllers, 6 starts
// notes again over voices that ended in between.
const char* const source = R"(
patch 0 pad
  osc1Waveform saw  osc2Waveform triangle  osc2Level 0.5  filterMode parallel
  lfo2PerVoice on  lfo2Waveform smoothrandom
  envelopes 1 attack 0.01 decay 0.001 sustain 0.5 release 0.01
  route Envelope1 -> Amplitude 1
  route Lfo1 -> Lfo1Rate 0.5
  route Lfo2 -> Filter1Cutoff 0.1
  route Lfo1 -> Filter2Cutoff 0.1
end
patch 1 lead
  mono on  osc1Waveform square  stringLevel 0.5  filterMode single  voiceDistortion on
  route Envelope1 -> Amplitude 1
  route Envelope2 -> Depth0 1
  route Lfo2 -> Osc1Pitch 0.3 by Depth0
end
chain 0
  mix out <- grit  sends 0.5 0.5
  distortion grit <- echo  controllers 40  delay 300 feedback 0.3
  tapeecho echo <- squash  controllers 48  feedback 0.4 delayTime 0.02
  compressor squash <- crush  controllers 53
  decimator crush <- room  controllers 58
  reverb room <- pad  controllers 60
  channel pad
end
chain 1
  mix out <- lead  pan 0.3
  channel lead
end
chain 16
  mix out <- hall
  reverb hall <- in  dryAmount 0
  channel in
end
chain 17
  mix out <- slap
  tapeecho slap <- in  delayTime 0.005
  channel in
end
events
  0      0 cc 12 64
  9000   0 on C4 200
  9000   0 on E4 200
  9000   1 on C5 200
  9100   0 on G4 180
  9200   1 on D5 200
  9300   1 on E5 200
  9400   0 on C4 100
  12000  0 off C4
  12000  0 off E4
  12000  1 off E5
  18000  0 cc 12 20
  18000  0 cc 32 90
  18000  1 cc 34 100
  18100  0 cc 40 80
  18100  0 cc 46 10
  18200  0 cc 48 70
  18300  0 cc 48 20
  18400  0 cc 53 30
  18400  0 cc 56 40
  18500  0 cc 58 50
  18500  0 cc 59 12
  18600  0 cc 60 100
  18600  0 cc 61 10
  27000  0 on A4 200
  27000  1 on A5 200
  27050  0 on B4 200
  27100  1 on B5 200
  40000  0 off A4
end
)";

std::vector<unsigned char> trackBytes() { return writeBlock(compileSource(source, "allocation.orvex")); }

// The allocations of each of the first `blocks` render calls.
std::vector<long> allocationsPerBlock(EngineRender& engine, int blocks)
{
    std::vector<float> stereo(2 * blockFrames);
    std::vector<long> counts;
    counts.reserve(blocks);
    for (int b = 0; b < blocks; b++) {
        const long before = allocationCount();
        countAllocations(true);
        engine.render(stereo.data(), blockFrames);
        countAllocations(false);
        counts.push_back(allocationCount() - before);
    }
    return counts;
}

void expectNoAllocations(EngineRender& engine, const char* variant)
{
    const std::vector<long> counts = allocationsPerBlock(engine, 10);
    const char* what[] = {"first block", "no events", "note-ons", "no events", "controllers", "no events", "note-ons"};
    for (size_t b = 0; b < counts.size(); b++)
        EXPECT_EQ(counts[b], 0) << variant << ", block " << b << (b < 7 ? std::string(" (") + what[b] + ")" : "");
}

TEST(Allocation, TheHookSeesEveryMalloc)
{
    const long before = allocationCount();
    countAllocations(true);
    std::unique_ptr<int> made(new int(3));
    void* volatile raw = malloc(16); // volatile: the compiler may drop a malloc and free it sees paired
    countAllocations(false);
    free(raw);
    EXPECT_EQ(allocationCount() - before, 2);
}

TEST(Allocation, ThePlayerVariantRendersWithoutAllocating)
{
    const std::vector<unsigned char> bytes = trackBytes();
    std::unique_ptr<EngineRender> engine = loadFullEngine(bytes.data(), bytes.size());
    expectNoAllocations(*engine, "player");
}

TEST(Allocation, TheMiniVariantRendersWithoutAllocating)
{
    const std::vector<unsigned char> bytes = trackBytes();
    std::unique_ptr<EngineRender> engine = loadMiniEngine(bytes.data(), bytes.size());
    expectNoAllocations(*engine, "mini");
}

// The events happen where the blocks say: voices start in block 2 and in block 6.
TEST(Allocation, TheNotesSoundInTheBlocksNamed)
{
    const std::vector<unsigned char> bytes = trackBytes();
    std::unique_ptr<EngineRender> engine = loadFullEngine(bytes.data(), bytes.size());
    std::vector<float> stereo(2 * blockFrames);
    std::vector<int> voices;
    for (int b = 0; b < 7; b++) {
        engine->render(stereo.data(), blockFrames);
        int counts[22];
        engine->voiceCounts(counts);
        voices.push_back(counts[0] + counts[1]);
    }
    EXPECT_EQ(voices[1], 0);
    EXPECT_GE(voices[2], 5); // of the seven, early-released lead voices may have ended
    EXPECT_GT(voices[6], 0);
}

} // namespace
