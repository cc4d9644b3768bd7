#include "liborvex/track/track.h"

#include "liborvex/math/floatbits.h"

#include "lanepathtest.h"
#include "trackbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using namespace Orvex;
using namespace TrackBuilding;

namespace {

// Events at absolute sample times, turned into the track's running deltas (stable order
// for events that share a time).
std::vector<Event> timeline(std::vector<std::pair<int, Event>> timed)
{
    // The delta loop needs ascending times, or later events would get negative deltas. Stability
    // keeps a melody note and a chord pushed for the same time in the order they were pushed.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Event> events;
    int previous = 0;
    for (auto& [time, event] : timed) {
        // The delta the events were made with is overwritten: times 0, 7, 7 and 11 become deltas
        // 0, 7, 0 and 4.
        event.delta = time - previous;
        previous = time;
        events.push_back(event);
    }
    return events;
}

constexpr int second = sampleRate;

// Renders `frames` frames in calls of `callFrames` frames, from a new engine.
std::vector<float> render(const TrackBuilder& block, int frames, int callFrames)
{
    // The engine is declared before the track that refers to it, so the track is destroyed first,
    // while the engine still exists.
    auto synth = std::make_unique<Synth>();
    Track track(block.bytes.data(), block.size(), *synth);
    std::vector<float> out(2 * static_cast<size_t>(frames));
    // The last call is shortened to the frames that are left: 1000 frames in calls of 441 are
    // rendered as 441, 441 and 118.
    for (int done = 0; done < frames; done += callFrames)
        synth->render(out.data() + 2 * done, std::min(callFrames, frames - done));
    return out;
}

MixRecord mixWithSends(float volume, float pan, int bus, float send)
{
    MixRecord mix;
    mix.volume = volume;
    mix.pan = pan;
    if (bus >= 0)
        mix.sends[bus] = send;
    return mix;
}

// These values have no names in the block, so their order and number must match what the loader
// reads: for the distortion, drive comes first and the filter's cutoff and resonance last.
const std::vector<float> distortionRecord = {0.3f, 0.1f, 0.5f, 0.8f, 0.7f, 0.1f, 100.0f, 0.5f, 0.8f, 0.5f};
const std::vector<float> tapeEchoRecord = {0.4f, 0.7f, 0.05f, 0.5f, 0.0001f, 0.6f, 0.5f};
const std::vector<float> reverbRecord = {0.8f, 0.3f, 0.6f, 0.8f};
const std::vector<float> compressorRecord = {0.3f, 2.0f, 1.0f, 5.0f, 50.0f};
const std::vector<float> decimatorRecord = {0.9f, 12.0f};

// Three instruments on channels 0, 1 and 2, every effect, sends to two bus chains, noise, a
// random LFO, a mono bass and controller moves on patches and effects.
TrackBuilder smallTrack()
{
    Patch lead;
    lead.osc2Waveform = 2;
    lead.osc2Level = 0.5f;
    lead.osc2Detune = 0.1f;
    lead.filterMode = 1;
    lead.filter1Cutoff = 0.1f;
    lead.filter1Resonance = 0.5f;
    lead.lfo1Waveform = 5;
    lead.lfo1Rate = 0.0002f;
    lead.envelopes[0][EnvelopeStage::Attack] = 0.001f;
    lead.envelopes[0][EnvelopeStage::Decay] = 0.0001f;
    lead.envelopes[0][EnvelopeStage::Release] = 0.0002f;
    lead.modulatorMask = ModulationSource::Envelope1 | ModulationSource::Lfo1;
    lead.modulations[ModulationTarget::Amplitude].add(ModulationEntry{ModulationSource::Envelope1, 1.0f, -1});
    lead.modulations[ModulationTarget::Filter1Cutoff].add(ModulationEntry{ModulationSource::Lfo1, 0.05f, -1});
    lead.modulations[ModulationTarget::Filter1Cutoff].add(ModulationEntry{ModulationSource::Envelope1, 0.1f, -1});

    Patch pad;
    pad.osc1Waveform = 1;
    pad.osc2Waveform = 4;
    pad.osc2Level = 0.6f;
    pad.osc3Waveform = 5; // noise
    pad.osc3Level = 0.05f;
    pad.stringLevel = 0.5f;
    pad.oscStringBalance = 0.2f;
    pad.lfo2PerVoice = 1;
    pad.lfo2Waveform = 6;
    pad.lfo2Rate = 0.0005f;
    pad.envelopes[1][EnvelopeStage::Attack] = 0.0002f;
    pad.envelopes[1][EnvelopeStage::Release] = 0.0001f;
    pad.modulatorMask = ModulationSource::Envelope2 | ModulationSource::Lfo2;
    pad.modulations[ModulationTarget::Amplitude].add(ModulationEntry{ModulationSource::Envelope2, 0.8f, -1});
    pad.modulations[ModulationTarget::Osc1Pitch].add(ModulationEntry{ModulationSource::Lfo2, 0.3f, -1});

    Patch bass;
    // The bass events have no note-off until the end of the melody, so each new key arrives while
    // the channel is still held, which exercises the glide.
    bass.mono = 1;
    bass.glideFactor = 0.999f;
    bass.osc1Waveform = 6;
    bass.voiceDistortion = 1;
    bass.voiceDistortionDrive = 0.4f;
    bass.filterMode = 2;
    bass.modulatorMask = ModulationSource::Envelope1;
    bass.modulations[ModulationTarget::Amplitude].add(ModulationEntry{ModulationSource::Envelope1, 1.0f, -1});

    TrackBuilder b;
    // The patches stand in the order of the mask bits, lowest first. The chains of those channels
    // follow in the same order, then six bus chains, of which two are filled and four empty.
    b.mask(0b111).patch(lead).patch(pad).patch(bass);
    // The numbers in braces are positions in the chain: mix node 0 reads distortion 1, which reads
    // tape echo 2, which reads channel 3. Sound therefore runs from the last node to the first.
    b.chain(4).mixNode(mixWithSends(0.8f, -0.3f, 0, 0.3f), {1});
    b.effectNode(nodeDistortion, distortionRecord, {2}, 40).effectNode(nodeTapeEcho, tapeEchoRecord, {3}, 48);
    b.channelNode(0);
    b.chain(5).mixNode(mixWithSends(0.6f, 0.4f, 1, 0.5f), {1});
    b.effectNode(nodeReverb, reverbRecord, {2}, 53).effectNode(nodeCompressor, compressorRecord, {3}, 57);
    b.effectNode(nodeDecimator, decimatorRecord, {4}, 62).channelNode(1);
    b.plainChain(2, mixWithSends(1.0f, 0.0f, 0, 0.2f));
    b.chain(3).mixNode({}, {1}).effectNode(nodeReverb, reverbRecord, {2}, 64).channelNode(16);
    b.chain(3).mixNode({}, {1}).effectNode(nodeTapeEcho, tapeEchoRecord, {2}).channelNode(17);
    b.emptyChains(4);

    std::vector<std::pair<int, Event>> timed;
    const int melody[] = {60, 63, 67, 70, 72, 70, 67, 63};
    for (int i = 0; i < 64; i++) {
        // A lead note starts every quarter of a second for 16 seconds and is held for a fifth,
        // which leaves a gap before the next.
        int t = i * second / 4;
        timed.push_back({t, noteOn(0, melody[i % 8], 180, 0)});
        timed.push_back({t + second / 5, noteOff(0, melody[i % 8], 0)});
        if (i % 8 == 0) {
            for (int key : {48, 55, 58}) {
                timed.push_back({t, noteOn(1, key, 120, 0)});
                timed.push_back({t + 3 * second / 2, noteOff(1, key, 0)});
            }
        }
        if (i % 2 == 0)
            timed.push_back({t + 7, noteOn(2, 36 + (i / 2) % 5, 220, 0)});
        timed.push_back({t + 11, controller(0, 12, (i * 9) % 128, 0)});
    }
    timed.push_back({64 * second / 4, noteOff(2, 36, 0)});
    // The values stay inside 0 to 127: the first row ends at 20 + 19 * 5 = 115, the others at 19 *
    // 6 = 114. The moves run on to second 19, past the last note event.
    for (int i = 0; i < 20; i++) {
        timed.push_back({i * second, controller(0, 48, 20 + i * 5, 0)}); // tape echo delay time
        timed.push_back({i * second + 3, controller(1, 32, i * 6, 0)}); // lfo1Rate of the pad
        timed.push_back({i * second + 5, controller(2, 40, i * 6, 0)}); // distortion drive
    }
    b.events(timeline(std::move(timed)));
    return b;
}

TEST(TrackRender, SmallTrackRendersSixtySecondsTheSameEveryTime)
{
    TrackBuilder track = smallTrack();
    const int frames = 60 * second;
    std::vector<float> first = render(track, frames, maxBlockFrames);
    size_t sounding = 0;
    for (float x : first) {
        // Checked before the comparison below, because NaN is unequal to itself and would make two
        // identical renders look different.
        ASSERT_TRUE(std::isfinite(x));
        sounding += x != 0.0f;
    }
    // Without this, two silent renders would pass as equal.
    EXPECT_GT(sounding, first.size() / 4);
    std::vector<float> again = render(track, frames, maxBlockFrames);
    EXPECT_TRUE(first == again);
}

// One instrument channel, no controller events, no noise, no random LFO waveform, no LFO
// rate routing, voices without amplitude routing that end at their note-off and at most two
// voices at a time: nothing in it depends on where the blocks start, so any split gives the
// same bits.
TrackBuilder splitFreeTrack()
{
    Patch patch;
    patch.osc2Waveform = 2;
    patch.osc2Level = 0.4f;
    patch.osc2Detune = -0.07f;
    patch.stringLevel = 0.3f;
    patch.filterMode = 1;
    patch.filter1Cutoff = 0.15f;
    patch.filter1Resonance = 0.4f;
    patch.lfo1Waveform = 4;
    patch.lfo1Rate = 0.00007f;
    patch.lfo2PerVoice = 1;
    patch.lfo2Rate = 0.0003f;
    patch.envelopes[0][EnvelopeStage::Attack] = 0.002f;
    patch.envelopes[0][EnvelopeStage::Decay] = 0.0005f;
    patch.modulatorMask = ModulationSource::Envelope1 | ModulationSource::Lfo1 | ModulationSource::Lfo2;
    patch.modulations[ModulationTarget::Filter1Cutoff].add(ModulationEntry{ModulationSource::Envelope1, 0.2f, -1});
    patch.modulations[ModulationTarget::Osc1Shape].add(ModulationEntry{ModulationSource::Lfo1, 0.5f, -1});
    patch.modulations[ModulationTarget::Osc2Pitch].add(ModulationEntry{ModulationSource::Lfo2, 0.2f, -1});

    TrackBuilder b;
    b.mask(1).patch(patch);
    // All five effects share this chain, so the state of each has to carry over from one block to
    // the next.
    b.chain(7).mixNode(mixWithSends(0.9f, 0.25f, 0, 0.4f), {1});
    b.effectNode(nodeDistortion, distortionRecord, {2}, 40).effectNode(nodeTapeEcho, tapeEchoRecord, {3}, 48);
    b.effectNode(nodeReverb, reverbRecord, {4}, 53).effectNode(nodeCompressor, compressorRecord, {5}, 57);
    b.effectNode(nodeDecimator, decimatorRecord, {6}, 62).channelNode(0);
    b.chain(3).mixNode({}, {1}).effectNode(nodeReverb, reverbRecord, {2}).channelNode(16);
    b.emptyChains(5);

    // Overlapping pairs: each note starts while the previous one still sounds.
    std::vector<std::pair<int, Event>> timed;
    const int keys[] = {57, 60, 64, 62, 65, 69, 67, 59};
    for (int i = 0; i < 16; i++) {
        // Each note lasts 17000 frames and the next starts after 12345, so they overlap for 4655.
        // The one after that starts at 24690, when the first has ended, which keeps the number of
        // voices at two or less.
        int t = 1000 + i * 12345;
        timed.push_back({t, noteOn(0, keys[i % 8], 100 + 9 * i, 0)});
        timed.push_back({t + 17000, noteOff(0, keys[i % 8], 0)});
    }
    b.events(timeline(std::move(timed)));
    return b;
}

TEST(TrackRender, BlockSplitsLeaveAnOrderFreeTrackUnchanged)
{
    TrackBuilder track = splitFreeTrack();
    const int frames = 5 * second;
    std::vector<float> whole = render(track, frames, maxBlockFrames);
    size_t sounding = 0;
    for (float x : whole)
        sounding += x != 0.0f;
    EXPECT_GT(sounding, whole.size() / 2);
    // Calls of 441 frames put events at varying places inside a block; calls of 1 put each event
    // at a block start.
    for (int callFrames : {441, 1}) {
        std::vector<float> split = render(track, frames, callFrames);
        // Searching for the position, instead of comparing whole vectors, lets a failure show
        // where the renders part: index 2001 is the second sample of frame 1000.
        size_t firstDifference = 0;
        while (firstDifference < split.size() && split[firstDifference] == whole[firstDifference])
            firstDifference++;
        EXPECT_EQ(firstDifference, split.size()) << "blocks of " << callFrames;
    }
}

// Renders in calls of the sizes given, over and over: with the engine's render, or (inOrder)
// as it renders without reading any echo's tape ahead and without its one pass of the
// stereo sums: each chain's nodes in turn, then its sum into the stereo block. Live events
// are queued by `queue` before call k.
template <typename Queue>
std::vector<float> renderChainByChain(const TrackBuilder& block, int frames, const std::vector<int>& callSizes,
                                      bool inOrder, Queue queue)
{
    auto synth = std::make_unique<Synth>();
    Track track(block.bytes.data(), block.size(), *synth);
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int done = 0, k = 0, n = 0; done < frames; done += n, k++) {
        n = std::min(callSizes[k % callSizes.size()], frames - done);
        float* at = out.data() + 2 * done;
        queue(*synth, k);
        if (!inOrder) {
            synth->render(at, n);
            continue;
        }
        synth->takeLiveEvents(n);
        synth->clearBlocks(at, n);
        for (int i = 0; i < channelCount; i++) {
            Chain& chain = synth->getChain(i);
            for (int x = chain.Size() - 1; x >= 0; x--)
                chain[x]->process(n);
            if (!chain.isEmpty())
                synth->addToStereo(i, at, n);
        }
    }
    return out;
}

// Two echoes read their tapes side by side before the chains run, unless a controller change
// of the call reaches what an echo reads (its delay time re-times the tape as the call
// starts, its flutter moves the head): then that echo must read as it processes, after
// the changes its chain's order puts before it. Changes from the track's list and from live
// events; one from a later channel, which the chains' order puts after the echo, and one of
// what only the recording uses (feedback) could keep the reads ahead.
TEST(TrackRender, EchoesReadingAheadGiveTheBitsOfTheChainsInOrder)
{
    const std::vector<float> echoRecord = {0.5f, 0.3f, 0.05f, 0.0f, 0.001f, 0.6f, 0.8f};
    struct Case {
        const char* what;
        std::vector<std::pair<int, Event>> list;
        Event live; // command 255: none
    };
    const Event noLive = {255, 0, 0, 0, 0};
    const Case cases[] = {
        {"delay time from the echo's own channel", {{1000, controller(0, 40, 90, 0)}}, noLive},
        {"delay time from a later channel", {{1000, controller(1, 40, 90, 0)}}, noLive},
        {"flutter depth", {{1000, controller(0, 43, 127, 0)}}, noLive},
        {"feedback", {{1000, controller(0, 41, 20, 0)}}, noLive},
        {"delay time, live", {}, controller(0, 40, 90, 0)},
    };
    for (const Case& c : cases) {
        Patch patch;
        patch.osc1Waveform = 2;
        patch.modulatorMask = ModulationSource::Envelope1;
        patch.modulations[ModulationTarget::Amplitude].add(ModulationEntry{ModulationSource::Envelope1, 1.0f, -1});
        TrackBuilder b;
        b.mask(0b11).patch(patch).patch(patch);
        for (int k = 0; k < 2; k++)
            b.chain(3).mixNode({}, {1}).effectNode(nodeTapeEcho, echoRecord, {2}, k == 0 ? 40 : 128).channelNode(k);
        b.emptyChains();
        std::vector<std::pair<int, Event>> timed = c.list;
        timed.push_back({0, noteOn(0, 60, 100, 0)});
        timed.push_back({0, noteOn(1, 67, 100, 0)});
        b.events(timeline(std::move(timed)));
        auto queue = [&c](Synth& synth, int k) {
            if (c.live.command != 255 && k == 2)
                synth.queueLiveEvent(c.live, 118);
        };
        const int frames = 80 * 441;
        std::vector<float> inOrder = renderChainByChain(b, frames, {441}, true, queue);
        std::vector<float> rendered = renderChainByChain(b, frames, {441}, false, queue);
        size_t firstDifference = 0;
        while (firstDifference < rendered.size() &&
               bitsOf(rendered[firstDifference]) == bitsOf(inOrder[firstDifference]))
            firstDifference++;
        EXPECT_EQ(firstDifference, rendered.size()) << c.what;
    }
}

// The stereo sums of every chain in one pass (eight frames to an AVX2 register, four with
// SSE2, the rest one by one) against each chain's sum added in turn, in calls of many sizes.
struct StereoSumPath : LanePathTest {};

TEST_P(StereoSumPath, OnePassGivesTheSumsOfTheChainsInTurn)
{
    const std::vector<int> callSizes = {1, 3, 7, 8, 9, 15, 16, 17, 441, 8820, 4, 12};
    const int frames = 3 * second;
    auto nothing = [](Synth&, int) {};
    const std::vector<float> inTurn = renderChainByChain(smallTrack(), frames, callSizes, true, nothing);
    const std::vector<float> onePass = renderChainByChain(smallTrack(), frames, callSizes, false, nothing);
    size_t firstDifference = 0;
    while (firstDifference < onePass.size() && bitsOf(onePass[firstDifference]) == bitsOf(inTurn[firstDifference]))
        firstDifference++;
    EXPECT_EQ(firstDifference, onePass.size());
}

INSTANTIATE_TEST_SUITE_P(Paths, StereoSumPath, testing::Values(WideLanePath::Sse2, WideLanePath::Avx2));

} // namespace
