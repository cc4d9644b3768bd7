// The engine rendered over two and more threads against one thread, on blocks drawn at
// random: the same bits at every call length, and the same failure where a block fails as it
// plays; with more than two, channels render side by side, each from its own place in the
// random sequences.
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

// Live events for call `call` of `frames` frames, queued before it.
using LiveEvents = void (*)(Orvex::Synth& synth, int call, int frames);

Outcome renderBlock(const std::vector<unsigned char>& bytes, int frames, int callFrames, int threads,
                    LiveEvents live = nullptr)
{
    Outcome outcome;
    auto synth = std::make_unique<Orvex::Synth>();
    Orvex::Track track(bytes.data(), bytes.size(), *synth);
    synth->reserveLiveVoices(64);
    std::unique_ptr<Orvex::PipelinedRender> pipeline;
    if (threads > 1)
        pipeline = std::make_unique<Orvex::PipelinedRender>(*synth, threads);
    outcome.samples.resize(2 * static_cast<size_t>(frames));
    try {
        for (int done = 0, call = 0; done < frames; done += callFrames, call++) {
            float* block = outcome.samples.data() + 2 * static_cast<size_t>(done);
            int n = std::min(callFrames, frames - done);
            if (live)
                live(*synth, call, n);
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

// The first 4 s of a block over two and four threads against one, in calls of 8820, 441 and
// 37 frames.
void expectThreadsGiveTheBitsOfOne(const std::vector<unsigned char>& bytes)
{
    for (int callFrames : {8820, 441, 37}) {
        SCOPED_TRACE(callFrames);
        Outcome one = renderBlock(bytes, 4 * 44100, callFrames, 1);
        ASSERT_EQ(one.failure, "");
        for (int threads : {2, 4}) {
            Outcome more = renderBlock(bytes, 4 * 44100, callFrames, threads);
            ASSERT_EQ(more.failure, "");
            EXPECT_EQ(0, std::memcmp(more.samples.data(), one.samples.data(), sizeof(float) * one.samples.size()));
        }
    }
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
        Outcome one = renderBlock(bytes, 2 * 44100, callFrames, 1);
        for (int threads : {2, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            Outcome more = renderBlock(bytes, 2 * 44100, callFrames, threads);
            ASSERT_EQ(more.failure, one.failure);
            ASSERT_EQ(more.samples.size(), one.samples.size());
            ASSERT_EQ(0, std::memcmp(more.samples.data(), one.samples.data(), sizeof(float) * one.samples.size()));
        }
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
    expectThreadsGiveTheBitsOfOne(writeBlock(compileSource(source, "moves.orvex")));
}

// Tape echoes that read their tapes before their nodes: the calls whose controller moves
// reach an echo's delay time (from its own channel or a later one) or its flutter keep that
// echo reading as it processes, on every thread count, as on one thread.
TEST(PipelinedRender, EchoesReadAheadOnlyWhereNoMoveOfTheCallReachesThem)
{
    const char* const source = R"(tempo 600
patch 0
  osc1Waveform saw
  envelopes 1 attack 0.01 decay 0.0005 sustain 0.5 release 0.001
  route Envelope1 -> Amplitude 1
end
patch 1
  osc1Waveform square
  envelopes 1 attack 0.01 decay 0.0005 sustain 0.5 release 0.001
  route Envelope1 -> Amplitude 1
end
chain 0
  mix out <- echo  sends 0 0 0.4 0.4
  tapeecho echo <- synth  controllers 40  feedback 0.6 dryAmount 0.5 delayTime 0.03
  channel synth
end
chain 1
  mix out <- echo
  tapeecho echo <- synth  controllers 50  feedback 0.5 dryAmount 0.4 delayTime 0.04
  channel synth
end
chain 18
  mix out <- echo
  tapeecho echo <- in  feedback 0.7 dryAmount 0.3 delayTime 0.05
  channel in
end
chain 19
  mix out <- echo
  tapeecho echo <- in  feedback 0.4 dryAmount 0.6 delayTime 0.06
  channel in
end
pattern held 4
  0 C3/4
end
pattern moves 16
  0 cc40:30
  5 cc51:90
  9 cc43:100
  10 cc43:0
end
sequence 0 held*40
sequence 1 held*10 moves*8
)";
    expectThreadsGiveTheBitsOfOne(writeBlock(compileSource(source, "echoes.orvex")));
}

// Channels side by side, each drawing from its own place in the sequences: released noise
// voices that may end inside a call (their draws counted only by the render, so the next
// noise channel starts where that one ends), a mono noise lead playing legato (no start
// phases drawn), own LFOs with a random waveform (the same for the LFO sequence), own LFOs
// at a routed rate (one first value each), channel LFOs drawing random values, live notes
// in the middle of calls, and controller moves from two channels aimed at one node of an
// earlier chain, which must land in processing order.
TEST(PipelinedRender, ChannelsSideBySideDrawWhereOneThreadDraws)
{
    const char* const source = R"(tempo 300
rowsPerBeat 4
patch 0
  osc1Waveform noise
  envelopes 1 attack 1 decay 0.002 sustain 0 release 0.004
  route Envelope1 -> Amplitude 1
end
patch 1
  mono on  glideFactor 0.99  osc1Waveform saw  osc2Waveform noise  osc2Level 0.2
  envelopes 1 attack 0.01 decay 0.0005 sustain 0.6 release 0.002
  route Envelope1 -> Amplitude 1
end
patch 2
  osc1Waveform triangle
  lfo1PerVoice on  lfo1Waveform smoothrandom  lfo1Rate 0.0004
  envelopes 1 attack 0.005 decay 0.0005 sustain 0.4 release 0.001
  route Envelope1 -> Amplitude 1
  route Lfo1 -> Osc1Pitch 0.3
end
patch 3
  osc1Waveform square  lfo2Waveform samplehold  lfo2Rate 0.0007
  envelopes 1 attack 0.02 decay 0.0005 sustain 0.5 release 0.003
  route Envelope1 -> Amplitude 1
  route Lfo2 -> Filter1Cutoff 0.1
end
patch 4
  osc1Waveform sine  lfo1Waveform triangle  lfo1Rate 0.0002
  envelopes 1 attack 0.01 decay 0.0005 sustain 0.5 release 0.002
  envelopes 2 attack 0.001 decay 0.0001 sustain 0.3
  route Envelope1 -> Amplitude 1
  route Envelope2 -> Lfo1Rate 0.2
  route Lfo1 -> Osc1Pitch 0.1
end
patch 5
  osc1Waveform noise  lfo1Waveform samplehold  lfo1Rate 0.00003  lfo1PerVoice on
  envelopes 1 attack 0.001 decay 0.0001 sustain 0.5 release 0.0005
  envelopes 2 attack 0.0005 decay 0.0001 sustain 1
  route Envelope1 -> Amplitude 1
  route Envelope2 -> Lfo1Rate 0.2
  route Lfo1 -> Filter1Cutoff 0.2
end
chain 0
  mix out <- crush
  decimator crush <- synth  controllers 45  rate 0.8 bits 10
  channel synth
end
chain 1
  mix out <- synth
  channel synth
end
chain 2
  mix out <- synth
  channel synth
end
chain 3
  mix out <- synth
  channel synth
end
chain 4
  mix out <- synth
  channel synth
end
chain 5
  mix out <- synth
  channel synth
end
pattern hits 4
  0 C5/1
  1 D5/1
  3 E5/1
end
pattern lead 4
  0 C3/2
  1 E3/2
  2 cc45:10
  3 G3/1
end
pattern chords 8
  0 C4/3 E4/3 G4/5
  4 D4/2 F4/2 cc45:120
end
sequence 0 hits*24
sequence 1 lead*24
sequence 2 chords*12
sequence 3 chords*12
sequence 4 chords*12
sequence 5 hits*24
)";
    auto live = [](Orvex::Synth& synth, int call, int frames) {
        Orvex::Event on{Orvex::eventNoteOn, static_cast<unsigned char>(call % 4), static_cast<unsigned char>(60 + call % 12), 100, 0};
        Orvex::Event off = on;
        off.command = Orvex::eventNoteOff;
        synth.queueLiveEvent(on, frames / 3);
        synth.queueLiveEvent(off, 2 * frames / 3);
    };
    std::vector<unsigned char> bytes = writeBlock(compileSource(source, "sidebyside.orvex"));
    for (int callFrames : {8820, 441, 37}) {
        SCOPED_TRACE(callFrames);
        Outcome one = renderBlock(bytes, 6 * 44100, callFrames, 1, live);
        ASSERT_EQ(one.failure, "");
        for (int threads : {3, 4, 7}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            Outcome more = renderBlock(bytes, 6 * 44100, callFrames, threads, live);
            ASSERT_EQ(more.failure, "");
            EXPECT_EQ(0, std::memcmp(more.samples.data(), one.samples.data(), sizeof(float) * one.samples.size()));
        }
    }
}
