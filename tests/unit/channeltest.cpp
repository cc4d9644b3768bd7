#include "liborvex/voice/channel.h"

#include "liborvex/math/random.h"
#include "liborvex/playback/synth.h"
#include "liborvex/voice/voice.h"
#include "trackbuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Orvex;
using namespace TrackBuilding;

namespace {

std::vector<Voice*> voicesOf(Channel& channel)
{
    std::vector<Voice*> voices;
    for (Voice** slot = channel.voices.head; slot != channel.voices.tail; slot = channel.voices.next(slot))
        voices.push_back(*slot);
    return voices;
}

// A patch whose voices fade out through envelope 1 after their release instead of ending at
// once, so released voices stay in the ring.
void useEnvelopeAmplitude(Patch& patch)
{
    patch.modulatorMask = ModulationSource::Envelope1;
    patch.modulations[ModulationTarget::Amplitude].add(ModulationEntry{ModulationSource::Envelope1, 1.0f, -1});
    patch.envelopes[0][EnvelopeStage::Attack] = 0.01f;
}

class ChannelTest : public ::testing::Test {
protected:
    std::unique_ptr<Synth> synth = std::make_unique<Synth>();
    Channel& channel = synth->getChannel(0);

    void play(const std::vector<Event>& events) { channel.setEvents(events.data(), static_cast<int>(events.size()), 0); }
    std::vector<float> render(Synth& engine, int frames)
    {
        Channel& c = engine.getChannel(0);
        c.process(frames);
        return std::vector<float>(c.output.data(), c.output.data() + frames);
    }
};

// Two blocks of 100 frames of channel 0 playing `events` in a new engine. The engine-wide
// sequences start afresh with each engine, so each run must have them to itself.
std::vector<float> secondBlock(const std::vector<Event>& events, std::vector<float>* firstBlock = nullptr)
{
    auto synth = std::make_unique<Synth>();
    Channel& channel = synth->getChannel(0);
    channel.setEvents(events.data(), static_cast<int>(events.size()), 0);
    channel.process(100);
    if (firstBlock)
        firstBlock->assign(channel.output.data(), channel.output.data() + 100);
    channel.process(100);
    return std::vector<float>(channel.output.data(), channel.output.data() + 100);
}

TEST(Channel, NoteOnInsideABlockStartsOnItsSampleAndLeavesOlderVoicesAlone)
{
    // both: an older voice from sample 0, a newer one at sample 40 of the second block.
    // older: only the older voice, in one chunk. newer: the older voice silent (velocity 0),
    // so the newer one gets the same random values and serial as in `both`.
    std::vector<float> bothFirst, olderFirst;
    std::vector<float> both = secondBlock({noteOn(0, 60, 255, 0), noteOn(0, 67, 200, 140)}, &bothFirst);
    std::vector<float> older = secondBlock({noteOn(0, 60, 255, 0)}, &olderFirst);
    std::vector<float> newer = secondBlock({noteOn(0, 60, 0, 0), noteOn(0, 67, 200, 140)});

    EXPECT_EQ(bothFirst, olderFirst);
    for (int j = 0; j < 40; j++) {
        EXPECT_EQ(newer[j], 0.0f) << j;
        EXPECT_EQ(both[j], older[j]) << j;
    }
    EXPECT_NE(newer[40], 0.0f);
    for (int j = 40; j < 100; j++)
        EXPECT_EQ(both[j], older[j] + newer[j]) << j;
}

TEST_F(ChannelTest, NoteOnAndNoteOffOnOneSampleStartInTheRelease)
{
    useEnvelopeAmplitude(channel.patch);
    play({noteOn(0, 60, 255, 30), noteOff(0, 60, 0)});
    render(*synth, 20);
    EXPECT_TRUE(voicesOf(channel).empty());
    std::vector<float> out = render(*synth, 20);
    ASSERT_EQ(voicesOf(channel).size(), 1u);
    Voice* voice = voicesOf(channel)[0];
    EXPECT_FALSE(voice->gate);
    EXPECT_EQ(voice->envelopes[0].stage, EnvelopeStage::Release);
    for (float x : out)
        EXPECT_EQ(x, 0.0f); // the envelope never left 0
    // Finished after its first sample: removed at the next walk of the ring.
    render(*synth, 1);
    EXPECT_TRUE(voicesOf(channel).empty());
}

TEST_F(ChannelTest, MonoKeepsOnlyTheNewestVoiceGated)
{
    channel.patch.mono = 1;
    useEnvelopeAmplitude(channel.patch);
    play({noteOn(0, 60, 255, 0), noteOn(0, 62, 255, 10), noteOn(0, 64, 255, 10), noteOff(0, 60, 10)});
    render(*synth, 25);
    std::vector<Voice*> voices = voicesOf(channel);
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_FALSE(voices[0]->gate);
    EXPECT_FALSE(voices[1]->gate);
    EXPECT_TRUE(voices[2]->gate);
    EXPECT_EQ(voices[2]->key, 64);
    // The stolen voices play their release; the newest started legato, in its sustain.
    EXPECT_EQ(voices[1]->envelopes[0].stage, EnvelopeStage::Release);
    EXPECT_EQ(voices[2]->envelopes[0].stage, EnvelopeStage::Sustain);
    EXPECT_GT(voices[2]->glideProgress, 0.0);
    // Key 60 was already released by the steal: its note-off releases nothing.
    render(*synth, 10);
    EXPECT_TRUE(voices[2]->gate);
}

TEST_F(ChannelTest, NoteOffReleasesTheOldestGatedVoiceOfItsKey)
{
    useEnvelopeAmplitude(channel.patch);
    play({noteOn(0, 60, 255, 0), noteOn(0, 60, 255, 5), noteOn(0, 61, 255, 0), noteOff(0, 60, 5),
          noteOff(0, 60, 5), noteOff(0, 60, 5)});
    render(*synth, 8);
    std::vector<Voice*> voices = voicesOf(channel);
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_LT(voices[0]->serial, voices[1]->serial);
    render(*synth, 4); // first note-off at 10
    EXPECT_FALSE(voices[0]->gate);
    EXPECT_TRUE(voices[1]->gate);
    render(*synth, 5); // second at 15
    EXPECT_FALSE(voices[1]->gate);
    EXPECT_TRUE(voices[2]->gate); // key 61 is never touched
    render(*synth, 5); // a third one finds no gated voice of 60
    EXPECT_TRUE(voices[2]->gate);
}

TEST_F(ChannelTest, ChannelLfosGenerateOneValuePerFrameWhateverTheChunks)
{
    channel.patch.lfo1Rate = 0.0123f;
    channel.patch.lfo1Waveform = 3;
    channel.patch.lfo2Rate = 0.2f;
    channel.patch.lfo2PerVoice = 1; // the voices run LFO 2; the channel's stays still
    channel.patch.modulatorMask |= ModulationSource::Lfo1; // read by the voices: values in the buffer
    play({noteOn(0, 60, 255, 3), noteOn(0, 62, 255, 1), noteOff(0, 60, 0), noteOn(0, 64, 255, 50),
          noteOff(0, 62, 37)});
    Lfo reference;
    reference.rate = 0.0123f;
    reference.waveform = 3;
    for (int frames : {100, 0, 7, 8820}) {
        render(*synth, frames);
        reference.generate(frames);
        EXPECT_EQ(channel.lfos[0].phase, reference.phase) << frames;
        for (int i = 0; i < frames; i++)
            ASSERT_EQ(channel.lfos[0].buffer[i], reference.buffer[i]) << i;
    }
    EXPECT_EQ(channel.lfos[1].phase, 0.0f);
}

TEST_F(ChannelTest, ChannelLfoRateChangeOnABlockBoundaryTakesEffectOneBlockLater)
{
    // The controller falls on sample 100, the first sample of the second block: it is
    // dispatched after that block's LFO values were generated, so only the third block
    // runs at the new rate.
    channel.patch.lfo1Rate = 0.01f;
    channel.patch.lfo1Waveform = 3;
    channel.patch.modulatorMask |= ModulationSource::Lfo1;
    play({controller(0, 32, 64, 100)});
    Lfo reference;
    reference.rate = 0.01f;
    reference.waveform = 3;
    for (int block = 0; block < 3; block++) {
        if (block == 2)
            reference.rate = channel.patch.lfo1Rate;
        render(*synth, 100);
        reference.generate(100);
        EXPECT_EQ(channel.lfos[0].phase, reference.phase) << block;
        for (int i = 0; i < 100; i++)
            ASSERT_EQ(channel.lfos[0].buffer[i], reference.buffer[i]) << block << " " << i;
        EXPECT_EQ(channel.patch.lfo1Rate == 0.01f, block == 0) << block;
    }
    EXPECT_NE(reference.rate, 0.01f);
}

TEST_F(ChannelTest, ZeroFramesDispatchNothing)
{
    play({noteOn(0, 60, 255, 0)});
    channel.output.data()[0] = 5.0f;
    render(*synth, 0);
    EXPECT_TRUE(voicesOf(channel).empty());
    EXPECT_EQ(channel.eventCursor, channel.events);
    EXPECT_EQ(channel.samplesSinceEvent, 0);
    EXPECT_EQ(channel.output.data()[0], 5.0f);
    render(*synth, 1);
    EXPECT_EQ(voicesOf(channel).size(), 1u);
}

TEST_F(ChannelTest, DisabledAndBusChannelsLeaveTheirBlocksAndEventsAlone)
{
    Channel& bus = synth->getChannel(16);
    Channel& off = synth->getChannel(3);
    off.setEvents(std::vector<Event>{noteOn(3, 60, 255, 0)}.data(), 1, 3);
    off.disable();
    EXPECT_TRUE(off.disabled);
    for (int j = 0; j < maxBlockFrames; j++) {
        EXPECT_EQ(off.output.data()[j], 0.0f);
        bus.output.data()[j] = 0.5f;
    }
    off.process(100);
    bus.process(100);
    EXPECT_EQ(off.eventCursor, off.events);
    EXPECT_EQ(bus.eventCursor, bus.events);
    EXPECT_TRUE(voicesOf(off).empty());
    EXPECT_EQ(bus.output.data()[99], 0.5f);
}

TEST_F(ChannelTest, ChannelLfosTakeTheFirstLfoValuesInChannelOrder)
{
    Random sequence;
    for (int i = 0; i < channelCount; i++) {
        EXPECT_EQ(synth->getChannel(i).lfos[0].value, sequence.next()) << i;
        EXPECT_EQ(synth->getChannel(i).lfos[1].value, sequence.next()) << i;
    }
}

TEST_F(ChannelTest, DefaultListIsOneLongNoteOff)
{
    const Event& only = synth->getChannel(9).events[0];
    EXPECT_EQ(only.command, eventNoteOff);
    EXPECT_EQ(only.channel, 0);
    EXPECT_EQ(only.key, 0);
    EXPECT_EQ(only.delta, 264600000);
}

TEST_F(ChannelTest, FullRingMakesRoomByDestroyingTheOldestVoice)
{
    useEnvelopeAmplitude(channel.patch);
    // Voice 2 ends first: the ring's removal moves voice 0 from the head slot into its
    // slot, so the oldest voice no longer sits at the head.
    for (int i = 0; i < 3; i++)
        channel.noteOn(10 + i, 1.0f, 0);
    channel.noteOff(12, 0);
    render(*synth, 1);
    render(*synth, 1);
    for (int i = 3; i < VoiceRing::slotCount; i++)
        channel.noteOn(20, 1.0f, 0);
    std::vector<Voice*> before = voicesOf(channel);
    ASSERT_EQ(before.size(), 511u);
    EXPECT_EQ(before[0]->serial, 1u);
    EXPECT_EQ(before[1]->serial, 0u);
    Voice** oldestSlot = channel.voices.next(channel.voices.head);

    channel.noteOn(30, 1.0f, 0);
    std::vector<Voice*> after = voicesOf(channel);
    ASSERT_EQ(after.size(), 511u);
    for (Voice* v : after)
        EXPECT_NE(v->serial, 0u);
    // Removed by the ring's own rule: the head voice fills the freed slot.
    EXPECT_EQ(*oldestSlot, before[0]);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1]->serial, 3u);
    EXPECT_EQ(after.back()->serial, 512u);
    EXPECT_EQ(after.back()->key, 30);
}

TEST_F(ChannelTest, SetEventsReadiesOneVoicePerNoteOnUpToAFullRing)
{
    const struct {
        int noteOns;
        int slots;
    } cases[] = {{0, 0}, {3, 3}, {511, 511}, {600, 511}};
    for (const auto& c : cases) {
        auto engine = std::make_unique<Synth>();
        Channel& fresh = engine->getChannel(0);
        std::vector<Event> events;
        for (int i = 0; i < c.noteOns; i++) {
            events.push_back(noteOn(0, 60, 200, 10));
            events.push_back(controller(0, 12, 64, 0));
        }
        fresh.setEvents(events.data(), static_cast<int>(events.size()), 0);
        EXPECT_EQ(fresh.voicePool.slotCount(), c.slots) << c.noteOns << " note-ons";
        Channel& disabled = engine->getChannel(1);
        disabled.disable();
        for (Event& e : events)
            e.channel = 1;
        disabled.setEvents(events.data(), static_cast<int>(events.size()), 1);
        EXPECT_EQ(disabled.voicePool.slotCount(), 0) << c.noteOns << " note-ons, disabled";
    }
}

TEST_F(ChannelTest, AVoiceOfAPatchThatGainedRoutesAfterLoadingGetsItsWholeRouting)
{
    play({noteOn(0, 60, 200, 0)});
    ASSERT_EQ(channel.voicePool.slotCount(), 1);
    for (int i = 0; i < 3; i++)
        channel.patch.modulations[ModulationTarget::Amplitude].add(ModulationEntry{ModulationSource::Envelope1, 0.5f, -1});
    channel.noteOn(60, 1.0f, 0);
    ASSERT_EQ(voicesOf(channel).size(), 1u);
    EXPECT_EQ(voicesOf(channel)[0]->routing[ModulationTarget::Amplitude].Size(), 3);
}

TEST_F(ChannelTest, NothingIsDispatchedAfterTheTerminatingEvent)
{
    play({});
    channel.patch.lfo1PerVoice = channel.patch.lfo2PerVoice = 1; // no channel LFOs to run for 20 minutes
    // The terminating event is a note-off for key 0 at 600 s: a key-0 voice held across that
    // time shows whether it is dispatched.
    const int blocks = terminatingDelta / maxBlockFrames; // 3000 blocks end exactly at 600 s
    auto renderBlocks = [&](int count) {
        for (int b = 0; b < count; b++)
            render(*synth, maxBlockFrames);
    };
    renderBlocks(blocks - 1);
    channel.noteOn(0, 1.0f, 0);
    renderBlocks(1);
    ASSERT_EQ(voicesOf(channel).size(), 1u);
    EXPECT_TRUE(voicesOf(channel)[0]->gate);
    render(*synth, 1); // released, and with no amplitude routing finished at once
    EXPECT_TRUE(voicesOf(channel).empty());
    EXPECT_EQ(channel.eventCursor, channel.events);

    // Another 600 s and more: the cursor stays on the terminating event and dispatches it no more.
    renderBlocks(blocks - 1);
    channel.noteOn(0, 1.0f, 0);
    renderBlocks(2);
    ASSERT_EQ(voicesOf(channel).size(), 1u);
    EXPECT_TRUE(voicesOf(channel)[0]->gate);
    EXPECT_EQ(channel.eventCursor, channel.events);
}

} // namespace
