// The engine rendered over two threads against one thread, on blocks drawn at random: the
// same bits at every call length, and the same failure where a block fails as it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blockgenerator.h"
#include "engines/pipelinedrender.h"
#include "liborvex/track/track.h"
#include "compiler/sourcecompiler.h"

using namespace OrvexTool;

namespace {

struct Outcome {
    std::vector<float> samples;
    std::string failure;
};

Outcome renderBlock(const std::vector<unsigned char>& bytes, int frames, int callFrames, bool pipelined)
{
    Outcome outcome;
    auto synth = std::make_unique<Orvex::Synth>();
    Orvex::Track track(bytes.data(), bytes.size(), *synth);
    std::unique_ptr<Orvex::PipelinedRender> pipeline;
    if (pipelined)
        pipeline = std::make_unique<Orvex::PipelinedRender>(*synth);
    outcome.samples.resize(2 * static_cast<size_t>(frames));
    try {
        for (int done = 0; done < frames; done += callFrames) {
            float* block = outcome.samples.data() + 2 * static_cast<size_t>(done);
            int n = std::min(callFrames, frames - done);
            if (pipeline)
                pipeline->render(block, n);
            else
                synth->render(block, n);
        }
        if (pipeline)
            pipeline->await(true);
    } catch (const Exception& fault) {
        outcome.failure = fault.what();
        outcome.samples.clear();
    }
    return outcome;
}

// The block with what fails as it plays mended: a modulation source that is none becomes
// the first, a depth source above 3 none, and a node without its input reads the next node.
TrackBlock playable(TrackBlock block)
{
    for (PatchSection& patch : block.patches)
        for (auto& list : patch.modulations)
            for (ModulationEntryRecord& entry : list) {
                if (!modulationSourceName(entry.source))
                    entry.source = 1;
                if (entry.depthSource > 3)
                    entry.depthSource = -1;
            }
    for (ChainSection& chain : block.chains)
        for (size_t n = 0; n < chain.nodes.size(); ++n)
            if (chain.nodes[n].type != Orvex::nodeChannel && chain.nodes[n].inputs.empty())
                chain.nodes[n].inputs.push_back(static_cast<uint8_t>((n + 1) % chain.nodes.size()));
    return block;
}

} // namespace

TEST(PipelinedRender, GivesTheBitsOfOneThread)
{
    const int callLengths[] = {8820, 441, 37};
    int sounding = 0;
    int failed = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TrackBlock block = BlockGenerator(seed).block();
        // Every sixth block as drawn, which mostly fails as it plays.
        std::vector<unsigned char> bytes = writeBlock(seed % 6 == 0 ? block : playable(block));
        const int callFrames = callLengths[seed % 3];
        Outcome one = renderBlock(bytes, 2 * 44100, callFrames, false);
        Outcome two = renderBlock(bytes, 2 * 44100, callFrames, true);
        ASSERT_EQ(two.failure, one.failure);
        ASSERT_EQ(two.samples.size(), one.samples.size());
        ASSERT_EQ(0, std::memcmp(two.samples.data(), one.samples.data(), sizeof(float) * one.samples.size()));
        failed += !one.failure.empty();
        sounding += std::any_of(one.samples.begin(), one.samples.end(), [](float x) { return x != 0.0f; });
    }
    // The draw holds sounding blocks, and blocks that fail as they play.
    EXPECT_GT(sounding, 40);
    EXPECT_GT(failed, 5);
}


// The effects are the slower half here, so the channels run a call ahead of them: channel
// 1's controller moves reach chain 0's decimator only in the call after (chain 0 processes
// before channel 1), and chain 2's distortion, which comes before its channel, plays the
// channel's block of the call before.
TEST(PipelinedRender, KeepsTheOrderOfControllerMovesAndOfEarlierReaders)
{
    const char* const source = R"(tempo 600
patch 0
  osc1Waveform saw
  envelopes 1 attack 0.01 decay 0.0005 sustain 0.5 release 0.001
  route Envelope1 -> Amplitude 1
end
patch 1
end
patch 2
  osc1Waveform square
  envelopes 1 attack 0.01 decay 0.0005 sustain 0.5 release 0.001
  route Envelope1 -> Amplitude 1
end
chain 0
  mix out <- crush  sends 0.3 0.3 0.3
  decimator crush <- synth  controllers 45  rate 0.8 bits 10
  channel synth
end
chain 1
  mix out <- synth
  channel synth
end
chain 2
  mix out <- late
  channel synth
  distortion late <- synth  drive 0.5
end
chain 16
  mix out <- a
  reverb a <- b  roomSize 0.9
  reverb b <- in  roomSize 0.8
  channel in
end
chain 17
  mix out <- a
  reverb a <- b  roomSize 0.9
  reverb b <- in  roomSize 0.8
  channel in
end
chain 18
  mix out <- a
  reverb a <- in  roomSize 0.9
  channel in
end
pattern held 4
  0 C3/4
end
pattern moves 2
  0 cc45:0 cc46:20
  1 cc45:127 cc46:127
end
sequence 0 held*40
sequence 1 moves*80
sequence 2 held*40
)";
    std::vector<unsigned char> bytes = writeBlock(compileSource(source, "moves.orvex"));
    for (int callFrames : {8820, 441, 37}) {
        SCOPED_TRACE(callFrames);
        Outcome one = renderBlock(bytes, 4 * 44100, callFrames, false);
        Outcome two = renderBlock(bytes, 4 * 44100, callFrames, true);
        ASSERT_EQ(one.failure, "");
        ASSERT_EQ(two.failure, "");
        EXPECT_EQ(0, std::memcmp(two.samples.data(), one.samples.data(), sizeof(float) * one.samples.size()));
    }
}
