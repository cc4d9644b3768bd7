// The embedded track is also the engine's showcase: these tests read its block and check
// that it still uses every feature of the engine, so that no later edit of the piece drops
// one silently. They read the data only; how it sounds is measured with orvex render --stats.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "embedded/embeddedtrack.h"
#include "format/trackblock.h"

using namespace OrvexTool;

namespace {

float bitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Parses the embedded track once for the whole suite and shares the result, so the tests must only
// read block. The helpers answer small questions about it, such as a field's value, whether a
// target has routes or which controllers move, and each test gathers the answers over all channels
// before it checks them. A feature therefore counts as used when a single channel uses it.
class EmbeddedTrack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        block = new TrackBlock(readBlock(Orvex::embeddedTrack, Orvex::embeddedTrackLength()));
    }
    static void TearDownTestSuite() { delete block; }

    // The patch record is raw bytes, so the value is copied out from the field's offset. The
    // caller must name a known field that is a 32-bit integer; nothing here checks the type.
    static int intField(int channel, const char* name)
    {
        int32_t v;
        std::memcpy(&v, block->patches[channel].record + findPatchField(name)->offset, 4);
        return v;
    }
    static float floatField(int channel, const char* name)
    {
        float v;
        std::memcpy(&v, block->patches[channel].record + findPatchField(name)->offset, 4);
        return v;
    }
    // Reads a single byte, unlike the four of intField and floatField.
    static bool flag(int channel, const char* name)
    {
        return block->patches[channel].record[findPatchField(name)->offset] != 0;
    }
    // A target's place in modulationTargetNames is also the index of its list in the patch. A
    // misspelt name fails the test instead of passing for a target without routes.
    static bool routes(int channel, const char* target)
    {
        for (int list = 0; list < modulationListCount; ++list)
            if (std::strcmp(modulationTargetNames[list], target) == 0)
                return !block->patches[channel].modulations[list].empty();
        ADD_FAILURE() << "no target " << target;
        return false;
    }
    // Compares the whole source value, so pass exactly one source bit, such as 16, and not a mask
    // of several.
    static bool routesFrom(int channel, uint32_t source)
    {
        for (const auto& list : block->patches[channel].modulations)
            for (const ModulationEntryRecord& entry : list)
                if (entry.source == source)
                    return true;
        return false;
    }
    static std::vector<int> patchedChannels()
    {
        std::vector<int> channels;
        for (int c = 0; c < instrumentChannels; ++c)
            if (block->hasPatch(c))
                channels.push_back(c);
        return channels;
    }
    // Every controller number that an event of the track sends.
    static std::set<int> automatedControllers()
    {
        // For command 2 the key byte holds the controller number. The event's channel is dropped,
        // so a move sent on any channel counts.
        std::set<int> controllers;
        for (const EventRecord& event : block->events)
            if (event.command == 2)
                controllers.insert(event.key);
        return controllers;
    }
    // True when some event moves a parameter of a node of `type` (the entries it registers
    // from its first controller on).
    static bool automatesNode(int type, bool firstEntryOnly = false)
    {
        // With a first controller of 70 and three entries, an event for 70, 71 or 72 counts; with
        // firstEntryOnly just 70 does.
        const int entries = nodeKindByType(type)->controllerCount;
        std::set<int> moved = automatedControllers();
        for (int k = 0; k < channelCount; ++k) {
            if (!block->hasChain(k))
                continue;
            for (const NodeRecord& node : block->chains[k].nodes) {
                if (node.type != type || node.firstControllerIndex >= maxControllerIndex)
                    continue;
                for (int e = 0; e < (firstEntryOnly ? 1 : entries); ++e)
                    if (moved.count(node.firstControllerIndex + e))
                        return true;
            }
        }
        return false;
    }

    // Static because SetUpTestSuite fills it before the first test object exists.
    static TrackBlock* block;
};

TrackBlock* EmbeddedTrack::block = nullptr;

TEST_F(EmbeddedTrack, HasTheShapeOfTheOriginal)
{
    // The low half, 0x01FF, is instrument channels 0 to 8 and the high half, 0x003F, is buses 16
    // to 21: nine and six, which gives the 15 chains expected below.
    EXPECT_EQ(block->channelMask, 0x003F01FFu);
    EXPECT_LT(Orvex::embeddedTrackLength(), 65536u);
    EXPECT_GE(block->events.size(), 3000u);
    int chains = 0;
    for (int k = 0; k < channelCount; ++k) {
        if (!block->hasChain(k))
            continue;
        ++chains;
        size_t nodes = block->chains[k].nodes.size();
        EXPECT_GE(nodes, 2u) << "chain " << k;
        EXPECT_LE(nodes, 5u) << "chain " << k;
    }
    EXPECT_EQ(chains, 15);
    // ASSERT stops at the first stray event, where EXPECT could print thousands of failures.
    for (const EventRecord& event : block->events)
        ASSERT_TRUE(block->hasPatch(event.channel)) << "event for channel " << int(event.channel);
}

TEST_F(EmbeddedTrack, UsesEveryOscillatorFeature)
{
    std::set<int> waveforms;
    bool sync = false, detune = false, shape = false, string = false;
    for (int c : patchedChannels()) {
        waveforms.insert(intField(c, "osc1Waveform"));
        waveforms.insert(intField(c, "osc2Waveform"));
        waveforms.insert(intField(c, "osc3Waveform"));
        // A sync flag counts only if oscillator 2 has a waveform other than 0, the one value the
        // check below does not ask for.
        sync = sync || (flag(c, "osc2Sync") && intField(c, "osc2Waveform") != 0);
        for (const char* name : {"osc1Detune", "osc2Detune", "osc3Detune"})
            detune = detune || floatField(c, name) != 0;
        for (const char* name : {"osc1Shape", "osc2Shape", "osc3Shape"})
            shape = shape || floatField(c, name) != 0;
        // A shape may stay at 0 in the patch and still be in use through a route, so routes count
        // as well.
        shape = shape || routes(c, "Osc1Shape") || routes(c, "Osc2Shape") || routes(c, "Osc3Shape");
        string = string || floatField(c, "stringLevel") > 0;
    }
    for (int w = 1; w <= 6; ++w)
        EXPECT_TRUE(waveforms.count(w)) << "oscillator waveform " << w;
    EXPECT_TRUE(sync);
    EXPECT_TRUE(detune);
    EXPECT_TRUE(shape);
    EXPECT_TRUE(string);
}

TEST_F(EmbeddedTrack, UsesEveryFilterFeature)
{
    std::set<int> modes, outputs;
    bool follows = false, distortion = false, mono = false;
    for (int c : patchedChannels()) {
        int mode = intField(c, "filterMode");
        modes.insert(mode);
        // Settings count only where the filter mode brings them into play: filter 1's output needs
        // a mode other than 0, filter 2's needs mode 2 or 3. In mode 1, a filter2Output of 4 adds
        // nothing to the set.
        if (mode != 0)
            outputs.insert(intField(c, "filter1Output"));
        if (mode >= 2) {
            outputs.insert(intField(c, "filter2Output"));
            follows = follows || flag(c, "filter2FollowsFilter1");
        }
        distortion = distortion || (flag(c, "voiceDistortion") && mode != 0);
        mono = mono || flag(c, "mono");
    }
    for (int m = 1; m <= 3; ++m)
        EXPECT_TRUE(modes.count(m)) << "filter mode " << m;
    for (int o = 0; o <= 4; ++o)
        EXPECT_TRUE(outputs.count(o)) << "filter output " << o;
    EXPECT_TRUE(follows);
    EXPECT_TRUE(distortion);
    EXPECT_TRUE(mono);
}

TEST_F(EmbeddedTrack, UsesChannelAndVoiceLfosAndModulatedDepths)
{
    std::set<int> waveforms;
    bool channelLfo = false, voiceLfo = false, rateRouting = false, depthModulation = false;
    for (int c : patchedChannels()) {
        const char* perVoice[2] = {"lfo1PerVoice", "lfo2PerVoice"};
        const char* waveform[2] = {"lfo1Waveform", "lfo2Waveform"};
        const char* rate[2] = {"Lfo1Rate", "Lfo2Rate"};
        for (int k = 0; k < 2; ++k) {
            // The source bits are 16 for the first LFO and 32 for the second. An LFO that no route
            // uses is skipped, so its waveform setting proves nothing.
            if (!routesFrom(c, 16u << k))
                continue;
            waveforms.insert(intField(c, waveform[k]));
            // An LFO counts as a voice's own if its flag says so or if its rate is modulated, even
            // with the flag off.
            bool own = flag(c, perVoice[k]) || routes(c, rate[k]);
            (own ? voiceLfo : channelLfo) = true;
            rateRouting = rateRouting || routes(c, rate[k]);
        }
        // A route's depth source from 0 to 3 names a depth slot. It counts as modulated depth only
        // when the same patch also routes something to that slot; a negative source means no slot.
        for (const auto& list : block->patches[c].modulations)
            for (const ModulationEntryRecord& entry : list)
                if (entry.depthSource >= 0 && entry.depthSource <= 3) {
                    const char* depthList[4] = {"Depth0", "Depth1", "Depth2", "Depth3"};
                    depthModulation = depthModulation || routes(c, depthList[entry.depthSource]);
                }
    }
    EXPECT_TRUE(channelLfo);
    EXPECT_TRUE(voiceLfo);
    // Waveform 0 is required here, while the oscillator check starts at 1.
    for (int w = 0; w <= 6; ++w)
        EXPECT_TRUE(waveforms.count(w)) << "LFO waveform " << w;
    EXPECT_TRUE(rateRouting);
    EXPECT_TRUE(depthModulation);
}

TEST_F(EmbeddedTrack, UsesEveryEffectAndEveryBus)
{
    std::set<int> types;
    bool sendTo[mixSendCount] = {};
    bool busFeedsLaterBus = false;
    for (int k = 0; k < channelCount; ++k) {
        if (!block->hasChain(k))
            continue;
        for (const NodeRecord& node : block->chains[k].nodes) {
            types.insert(node.type);
            if (node.type != Orvex::nodeChannelMix)
                continue;
            for (int i = 0; i < mixSendCount; ++i) {
                // The sends lie side by side in the mix node's parameters from mixSendsIndex() on,
                // one for each bus in order. They are stored as bits, so they must become floats
                // before the comparison; zero or less is no send.
                if (bitsToFloat(node.parameterBits[mixSendsIndex() + i]) <= 0)
                    continue;
                sendTo[i] = true;
                // From bus 16, a send with i = 1 reaches bus 17 and counts; i = 0 is bus 16 itself
                // and does not. Sends from instrument channels never set this.
                busFeedsLaterBus = busFeedsLaterBus || (k >= firstBus && firstBus + i > k);
            }
        }
    }
    // The list comes from nodeKinds(), so a kind added there fails this test until the track uses
    // it.
    for (const NodeKind& kind : nodeKinds())
        EXPECT_TRUE(types.count(kind.type)) << "no " << kind.word << " node";
    for (int i = 0; i < mixSendCount; ++i)
        EXPECT_TRUE(sendTo[i]) << "no send into bus " << firstBus + i;
    EXPECT_TRUE(busFeedsLaterBus);
}

TEST_F(EmbeddedTrack, AutomatesPatchFieldsAndEffectParameters)
{
    bool patchField = false;
    // Controller numbers below patchControllerCount belong to patch fields, those from there on to
    // effects.
    for (int controller : automatedControllers())
        patchField = patchField || controller < patchControllerCount;
    EXPECT_TRUE(patchField);
    // Restricted to the first entry, the delay time, so that moving another echo parameter is not
    // enough.
    EXPECT_TRUE(automatesNode(Orvex::nodeTapeEcho, true)) << "no delay-time move";
    EXPECT_TRUE(automatesNode(Orvex::nodeDecimator));
    EXPECT_TRUE(automatesNode(Orvex::nodeDistortion));
    EXPECT_TRUE(automatesNode(Orvex::nodeReverb));
    // An effect registered among the patch controllers would take those controllers from every patch.
    for (int k = 0; k < channelCount; ++k) {
        if (!block->hasChain(k))
            continue;
        for (const NodeRecord& node : block->chains[k].nodes)
            if (node.type != Orvex::nodeChannelMix && node.type != Orvex::nodeChannel) {
                EXPECT_GE(node.firstControllerIndex, patchControllerCount) << "chain " << k;
            }
    }
}

} // namespace
