/*
 * Checks what loading a track block does to an engine and which blocks are refused. A test writes
 * bytes with TrackBuilder, load() runs the Track constructor over them and catches an Exception,
 * and the returned Loaded gives access to the engine, the track and the failure text. Accepted
 * blocks are checked through the nodes, patches and events they leave in the engine, refused ones
 * through the message of the check that stopped them. Loading stops at the first check that fails,
 * so many refused blocks simply end after the bad field.
 */
#include "liborvex/track.h"

#include "liborvex/effectcompressor.h"
#include "liborvex/effectdecimator.h"
#include "liborvex/effectdistortion.h"
#include "liborvex/effectreverb.h"
#include "liborvex/effecttapeecho.h"

#include "heapinuse.h"
#include "trackbuilder.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace Orvex;
using namespace TrackBuilding;

namespace {

// Expected messages start with the place of the throw, and each test adds the position to this
// prefix. Moving a check within the loader's source therefore changes what is expected here.
const std::string trackAt = "At src/libs/orvex/liborvex/track.cpp:";
// Reads past the end are all expected from one place, so its position is part of the prefix; the
// tests add the size, the offset and the block length.
const std::string readerAt = "At src/libs/orvex/liborvex/trackreader.cpp:20:\n";
const std::string listFull = "At src/libs/shared/fixedsizelist.h:80:\nCannot add one more item to fixedsizelist. The list is full!";

// The result of one load. The synth is declared before the track so that the track is destroyed
// first: unloading takes its chains out of the engine, which must still exist then. Moving a
// Loaded keeps both objects at their addresses, so the track's link to the engine holds.
struct Loaded {
    std::unique_ptr<Synth> synth = std::make_unique<Synth>();
    std::unique_ptr<Track> track;
    std::string failure;
};

// Loads the first `length` bytes, which lets a test cut a block short. An empty `failure` means
// success. The track may be used after a temporary block is gone, as EventSection does, so it must
// not keep pointers into the bytes.
Loaded load(const TrackBuilder& block, size_t length)
{
    Loaded loaded;
    try {
        loaded.track = std::make_unique<Track>(block.bytes.data(), length, *loaded.synth);
    } catch (const Exception& e) {
        // The track stays null here, but the engine is kept, so a test can check that a refused
        // block left no chain in it.
        loaded.failure = e.what();
    }
    return loaded;
}
Loaded load(const TrackBuilder& block) { return load(block, block.size()); }

std::string failureOf(const TrackBuilder& block) { return load(block).failure; }

// Mask 1: channel 0 with a patch and the usual chain, six empty bus chains, then `events`.
TrackBuilder oneChannelTrack(const std::vector<Event>& events = {})
{
    Patch patch;
    TrackBuilder b;
    b.mask(1).patch(patch).plainChain(0).emptyChains().events(events);
    return b;
}

TEST(Track, OnlyChannelZeroInTheMask)
{
    Patch patch;
    patch.osc1Level = 0.25f;
    patch.glideFactor = 0.5f;
    patch.modulatorMask = ModulationSource::Envelope1 | ModulationSource::Lfo2;
    patch.modulations[ModulationTarget::Amplitude].add(ModulationEntry{ModulationSource::Envelope1, 0.75f, -1});
    patch.modulations[ModulationTarget::Lfo2Rate].add(ModulationEntry{ModulationSource::Lfo2, 2.0f, 3});
    patch.modulations[ModulationTarget::Lfo2Rate].add(ModulationEntry{ModulationSource::Envelope1, -1.0f, 0});

    TrackBuilder b;
    // The upper 16 mask bits are set although no patches follow for them. Mask bits above the
    // instrument channels must be ignored, or the loader would take the chain bytes for patches.
    b.mask(0xFFFF0001u).patch(patch).plainChain(0);
    b.chain(2).mixNode({}, {1}).channelNode(16); // bus 16 processes its sends
    for (int i = 17; i < 22; i++)
        b.chain(0);
    b.events({noteOn(0, 60, 255, 0)});

    Loaded loaded = load(b);
    ASSERT_EQ(loaded.failure, "");
    Synth& synth = *loaded.synth;

    Channel& zero = synth.getChannel(0);
    EXPECT_FALSE(zero.disabled);
    // Compares the record part alone. The lists own their entries apart from it and are checked by
    // size and by content below.
    EXPECT_EQ(0, memcmp(static_cast<PatchRecord*>(&zero.patch), static_cast<PatchRecord*>(&patch), patchRecordSize));
    EXPECT_EQ(zero.patch.modulatorMask, patch.modulatorMask);
    for (int j = 0; j < modulationListCount; j++)
        EXPECT_EQ(zero.patch.modulations[j].Size(), patch.modulations[j].Size()) << j;
    // Two entries with different sources show that a list keeps its file order, and the
    // depthSource values 3 and 0 that a channel index other than -1 is kept.
    const auto& rate = zero.patch.modulations[ModulationTarget::Lfo2Rate];
    EXPECT_EQ(rate[0].source, ModulationSource::Lfo2);
    EXPECT_EQ(rate[0].depth, 2.0f);
    EXPECT_EQ(rate[0].depthSource, 3);
    EXPECT_EQ(zero.patch.modulations[ModulationTarget::Amplitude][0].depthSource, -1); // the byte 0xFF

    // Inputs are connected after the whole chain is read, so node 0 reaches node 1.
    Chain& chain = synth.getChain(0);
    ASSERT_EQ(chain.Size(), 2);
    // Mix and channel records do not create nodes: the chain points at the engine's own. The
    // effects in the next test are new objects instead.
    EXPECT_EQ(chain[0], &synth.getChannelMix(0));
    EXPECT_EQ(chain[1], &zero);
    ASSERT_EQ(chain[0]->inputs.Size(), 1);
    EXPECT_EQ(chain[0]->inputs[0], &zero);
    EXPECT_EQ(synth.getChain(16).Size(), 2);
    EXPECT_EQ(synth.getChain(16)[1], &synth.getChannel(16));

    // Channels whose bit is clear have neither patch nor chain in the block; they must end up
    // disabled with an empty chain.
    for (int i = 1; i < instrumentChannelCount; i++) {
        EXPECT_TRUE(synth.getChannel(i).disabled) << i;
        EXPECT_TRUE(synth.getChain(i).isEmpty()) << i;
    }
    EXPECT_EQ(loaded.track->eventCount, 1);
}

// Records of every effect, each reading the next one; parameters in file order.
TEST(Track, EffectRecordsBuildNewNodesWithTheirParameters)
{
    TrackBuilder b;
    b.mask(1u << 2).patch(Patch()).chain(7).mixNode({}, {1});
    // The values within each record differ, so two swapped parameters would show. The distortion's
    // last two floats, 0.9 and 0.25, are the cutoff and resonance of its filter.
    b.effectNode(nodeDistortion, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 7.0f, 0.8f, 0.9f, 0.25f}, {2}, 40);
    b.effectNode(nodeReverb, {0.7f, 0.6f, 0.5f, 0.4f}, {3}, 48);
    b.effectNode(nodeTapeEcho, {0.3f, 0.6f, 0.1f, 2.0f, 0.001f, 0.5f, 0.75f}, {4}, 53);
    b.effectNode(nodeCompressor, {0.5f, 2.0f, 1.0f, 10.0f, 20.0f}, {5}, 60);
    b.effectNode(nodeDecimator, {0.9f, 12.0f}, {6}, 70);
    b.channelNode(2).emptyChains().events({});
    Loaded loaded = load(b);
    ASSERT_EQ(loaded.failure, "");

    Chain& chain = loaded.synth->getChain(2);
    ASSERT_EQ(chain.Size(), 7);
    // Node n reads node n + 1, so the sound runs from the channel at node 6 up to the mix at node
    // 0.
    for (int n = 0; n < 6; n++) {
        ASSERT_EQ(chain[n]->inputs.Size(), 1) << n;
        EXPECT_EQ(chain[n]->inputs[0], chain[n + 1]) << n;
    }
    EXPECT_EQ(chain[6], &loaded.synth->getChannel(2));

    auto* distortion = dynamic_cast<EffectDistortion*>(chain[1]);
    ASSERT_NE(distortion, nullptr);
    EXPECT_EQ(distortion->firstControllerIndex, 40);
    EXPECT_EQ(distortion->drive, 0.1f);
    EXPECT_EQ(distortion->clipSpeed, 0.2f);
    EXPECT_EQ(distortion->clipTarget, 0.3f);
    EXPECT_EQ(distortion->threshold, 0.4f);
    EXPECT_EQ(distortion->outputLevel, 0.5f);
    EXPECT_EQ(distortion->feedback, 0.6f);
    EXPECT_EQ(distortion->delay, 7.0f);
    EXPECT_EQ(distortion->filterMix, 0.8f);
    // Storing cutoff and resonance is not enough, since the filter works from coefficients. A
    // reference filter computed from the same two values shows that the loader recomputed them.
    ResonantLowpass expected;
    expected.cutoff = 0.9f;
    expected.resonance = 0.25f;
    expected.updateCoefficients();
    EXPECT_EQ(distortion->filter.cutoff, 0.9f);
    EXPECT_EQ(distortion->filter.a0, expected.a0);
    EXPECT_EQ(distortion->filter.b2, expected.b2);

    auto* reverb = dynamic_cast<EffectReverb*>(chain[2]);
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->firstControllerIndex, 48);
    EXPECT_EQ(reverb->roomSize, 0.7f);
    EXPECT_EQ(reverb->damping, 0.6f);
    EXPECT_EQ(reverb->dryAmount, 0.5f);
    EXPECT_EQ(reverb->width, 0.4f);

    auto* echo = dynamic_cast<EffectTapeEcho*>(chain[3]);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->firstControllerIndex, 53);
    EXPECT_EQ(echo->feedback, 0.3f);
    EXPECT_EQ(echo->dryAmount, 0.6f);
    EXPECT_EQ(echo->delayTime, 0.1f);
    EXPECT_EQ(echo->flutterDepth, 2.0f);
    EXPECT_EQ(echo->flutterRate, 0.001f);
    EXPECT_EQ(echo->filter.resonance, 0.75f);
    EXPECT_EQ(echo->appliedDelayTime, 0.1f); // prepared from the values just read

    auto* compressor = dynamic_cast<EffectCompressor*>(chain[4]);
    ASSERT_NE(compressor, nullptr);
    EXPECT_EQ(compressor->threshold, 0.5f);
    EXPECT_EQ(compressor->amount, 2.0f);
    EXPECT_EQ(compressor->rmsTime, 1.0f);
    EXPECT_EQ(compressor->attackTime, 10.0f);
    EXPECT_EQ(compressor->releaseTime, 20.0f);

    auto* decimator = dynamic_cast<EffectDecimator*>(chain[5]);
    ASSERT_NE(decimator, nullptr);
    EXPECT_EQ(decimator->firstControllerIndex, 70);
    EXPECT_EQ(decimator->rate, 0.9f);
    EXPECT_EQ(decimator->bits, 12.0f);

    // The table was rebuilt once the chains were final.
    loaded.synth->controllerChange(9, 53, 127);
    // 53 is the echo's first controller index, and the value 127 moves delayTime from 0.1 to 0.2.
    // The change comes from channel 9, which has no patch or chain in this block.
    EXPECT_NEAR(echo->delayTime, 0.2f, 1e-7f);
    loaded.synth->controllerChange(9, 71, 0);
    // 71 is 70 + 1 and so the decimator's second parameter; the value 0 takes bits from 12 down to
    // 1.
    EXPECT_EQ(decimator->bits, 1.0f);

    // Unloading takes the chains out of the engine and the nodes out of the table.
    loaded.track.reset();
    EXPECT_TRUE(loaded.synth->getChain(2).isEmpty());
    EXPECT_EQ(loaded.synth->parameterTable[53].targets[9], nullptr);
}

TEST(Track, EmptyMaskReadsOnlyTheBusChainsThenTheEvents)
{
    TrackBuilder b;
    // With no bit set, the first bus chain's node count follows the mask directly.
    b.mask(0);
    for (int k = 16; k < 22; k++)
        b.plainChain(static_cast<unsigned>(k));
    b.events({noteOn(3, 60, 1, 5), noteOff(3, 60, 10)});
    Loaded loaded = load(b);
    ASSERT_EQ(loaded.failure, "");
    for (int i = 0; i < instrumentChannelCount; i++)
        EXPECT_TRUE(loaded.synth->getChannel(i).disabled);
    for (int k = 16; k < 22; k++)
        EXPECT_EQ(loaded.synth->getChain(k).Size(), 2);
    // The track counts both events although channel 3 is disabled.
    EXPECT_EQ(loaded.track->eventCount, 2);
    // Disabled channels get their lists too; they just never walk them.
    EXPECT_EQ(loaded.synth->getChannel(3).events[1].delta, 10);
}

TEST(Track, VersionChecks)
{
    Patch patch;
    TrackBuilder wrongSize;
    // 227 is one below the accepted 228. The block ends after the patch, so the size must be
    // refused before a chain is read.
    wrongSize.mask(1).patch(patch, 227);
    EXPECT_EQ(failureOf(wrongSize),
              trackAt + "40:\nOmg. Meridel track is saved with a different version than the version this player is "
                        "built with. It uses a different patch size.");

    TrackBuilder wrongLists;
    // The size is right here, so loading gets past the first check and stops at the announced 20
    // lists, although 21 are written.
    wrongLists.mask(1).patch(patch, 228, 20);
    EXPECT_EQ(failureOf(wrongLists),
              trackAt + "53:\nOmg. Meridel track is saved with a different version than the version this player is "
                        "build with. It uses a different patchmodulations size.");
}

TEST(Track, FirstControllerIndexUpTo128)
{
    TrackBuilder accepted;
    // 128 is the highest index accepted, for a mix node as for a channel node; 129 below is the
    // first one refused.
    accepted.mask(1).patch(Patch()).chain(2).mixNode({}, {1}, 128).channelNode(0, {}, 128).emptyChains().events({});
    EXPECT_EQ(failureOf(accepted), "");

    TrackBuilder rejected;
    rejected.mask(1).patch(Patch()).chain(2).mixNode({}, {1}, 128).channelNode(0, {}, 129);
    Loaded loaded = load(rejected);
    EXPECT_EQ(loaded.failure, trackAt + "254:\nfirstControllerIndex >= 0 && firstControllerIndex <= 128");
    EXPECT_TRUE(loaded.synth->getChain(0).isEmpty()); // a refused block leaves no chain behind
}

TEST(Track, InputIndicesAreCheckedAgainstTheChainSize)
{
    TrackBuilder lastIndex;
    lastIndex.mask(0);
    // In a chain of two nodes, index 1 is the last valid one and 2 the first refused.
    lastIndex.chain(2).mixNode({}, {1}).channelNode(16).emptyChains(5).events({});
    EXPECT_EQ(failureOf(lastIndex), "");

    TrackBuilder pastTheEnd;
    pastTheEnd.mask(0);
    // The block ends with this chain. That the index is reported, and not an early end, shows that
    // inputs are connected before the next chain's count is read.
    pastTheEnd.chain(2).mixNode({}, {2}).channelNode(16);
    EXPECT_EQ(failureOf(pastTheEnd), trackAt + "290:\nIllegal child index. Strange!");
}

TEST(Track, CapacitiesOfTheLists)
{
    TrackBuilder channelWithInput;
    // Node 2 exists, so the index itself is valid; the block is refused because a channel node has
    // no room for an input.
    channelWithInput.mask(0).chain(3).mixNode({}, {1}).channelNode(16, {2}).channelNode(17);
    EXPECT_EQ(failureOf(channelWithInput), listFull);

    TrackBuilder twoInputs;
    // The mix node holds one input, so the second valid index is one too many.
    twoInputs.mask(0).chain(3).mixNode({}, {1, 2}).channelNode(16).channelNode(17);
    EXPECT_EQ(failureOf(twoInputs), listFull);

    TrackBuilder manyNodes;
    // A chain holds 64 nodes, and the 65th is refused. The inputs are never reached.
    manyNodes.mask(0).chain(65).mixNode({}, {1});
    for (int n = 1; n < 65; n++)
        manyNodes.channelNode(16);
    EXPECT_EQ(failureOf(manyNodes), listFull);

    TrackBuilder manyIndices;
    manyIndices.mask(0).chain(1).mixNode({}, std::vector<int>(129, 0));
    EXPECT_EQ(failureOf(manyIndices), listFull);

    Patch patch;
    // 128 entries fill a modulation list exactly, and the count still fits its byte.
    for (int e = 0; e < 128; e++)
        patch.modulations[ModulationTarget::Osc1Pitch].add(ModulationEntry{1, 0.0f, -1});
    TrackBuilder fullList;
    fullList.mask(1).patch(patch).plainChain(0).emptyChains().events({});
    EXPECT_EQ(failureOf(fullList), "");
    // One more entry than the list holds: patch the count byte of list 0 up to 129.
    TrackBuilder overfull = fullList;
    // Channel mask 4, patch size 2, record 228, list count 1 and modulator mask 4 put the first
    // list's count at offset 239. The assertion below catches a layout change before the wrong
    // byte is overwritten.
    size_t countByte = 4 + 2 + patchRecordSize + 1 + 4;
    ASSERT_EQ(overfull.bytes[countByte], 128);
    // The loader now takes the bytes after the list for a 129th entry. Enough bytes follow, so the
    // full list stops it and not the end of the block.
    overfull.bytes[countByte] = 129;
    EXPECT_EQ(failureOf(overfull), listFull);
}

TEST(Track, MixRecordConfiguresTheMixNodeOfItsChain)
{
    MixRecord mix;
    mix.drive = 2.0f;
    mix.volume = 0.5f;
    mix.highGain = 6.0f;
    mix.pan = -1.0f;
    mix.sends[5] = 0.25f;
    Patch patch;
    TrackBuilder b;
    // Channel 3 is the first patch and chain in the block, so the mix values must go to the node
    // of the chain's channel and not to the node at its position in the file.
    b.mask(1u << 3).patch(patch).plainChain(3, mix).emptyChains().events({});
    Loaded loaded = load(b);
    ASSERT_EQ(loaded.failure, "");
    ChannelMix& three = loaded.synth->getChannelMix(3);
    EXPECT_EQ(loaded.synth->getChain(3)[0], &three);
    EXPECT_EQ(three.drive, 2.0f);
    EXPECT_EQ(three.volume, 0.5f);
    EXPECT_EQ(three.sends[5], 0.25f);
    // The high gain of 6 switches its band on, while the low gain stays at 0 and leaves its band
    // off.
    EXPECT_TRUE(three.highEnabled); // the equaliser was recomputed
    EXPECT_FALSE(three.lowEnabled);
    EXPECT_EQ(three.leftGain, 1.0f); // and the pan
    EXPECT_EQ(three.rightGain, 0.0f);
    // The mix node of a channel without a chain keeps its construction value.
    EXPECT_EQ(loaded.synth->getChannelMix(0).drive, 1.0f);
}

TEST(Track, NodeRecordsWithoutANodeAreRejectedBeforeTheyAreAdded)
{
    for (unsigned type : {0u, 3u, 9u, 255u}) {
        TrackBuilder b;
        // Eight zero bytes follow the type and controller index, so the refusal concerns the type
        // and not a block that ran out.
        b.mask(0).chain(2).mixNode({}, {1}).u8(type).u8(128).u32(0).u32(0);
        Loaded loaded = load(b);
        EXPECT_EQ(loaded.failure, trackAt + "230:\nNode 1 of chain 16 has type code " + std::to_string(type) +
                                      ", which belongs to no node.");
        // The mix node had already been read when node 1 failed, and it must not stay behind in
        // the engine.
        EXPECT_TRUE(loaded.synth->getChain(16).isEmpty());
    }

    TrackBuilder channel22;
    channel22.mask(0).chain(2).mixNode({}, {1}).channelNode(22);
    Loaded loaded = load(channel22);
    EXPECT_EQ(loaded.failure, trackAt + "236:\nNode 1 of chain 16 names channel 22; channels are 0..21.");
    EXPECT_TRUE(loaded.synth->getChain(16).isEmpty());

    TrackBuilder channel21;
    // 21 is the last of the 22 channels. A chain may name another channel than its own, here chain
    // 16 with channel 21.
    channel21.mask(0).chain(2).mixNode({}, {1}).channelNode(21).emptyChains(5).events({});
    EXPECT_EQ(failureOf(channel21), "");
}

TEST(Track, ValuesThatAreNotFiniteInPatchAndNodeRecordsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Patch nanCutoff;
    nanCutoff.filter1Cutoff = nan;
    Patch infiniteRelease;
    infiniteRelease.envelopes[2][EnvelopeStage::Release] = -inf;
    struct Case {
        TrackBuilder block;
        std::string failure;
    };
    // Each block ends with the bad record, so the value must be found before anything after it is
    // read. Offsets count bytes within the record: volume is the second float, at 4, and
    // filterCutoff the sixth, at 5 * 4 = 20. The first block's patch is named by channel 3, not by
    // its place in the file.
    Case cases[] = {
        {TrackBuilder().mask(1u << 3).patch(nanCutoff),
         "60:\nChannel 3's patch holds NaN at byte offset 180 of its record (filter1Cutoff); every value must be "
         "finite."},
        {TrackBuilder().mask(1).patch(infiniteRelease),
         "60:\nChannel 0's patch holds -inf at byte offset 152 of its record (envelopes); every value must be finite."},
        {TrackBuilder().mask(0).chain(2).mixNode({1.0f, inf}, {1}),
         "246:\nNode 0 of chain 16 holds +inf in its parameter block at byte offset 4 (volume); every value must be "
         "finite."},
        {TrackBuilder().mask(1).patch(Patch()).chain(3).mixNode().effectNode(nodeTapeEcho,
                                                                           {0, 0.2f, 0.01f, 0, 0.1f, nan, 1}, {2}),
         "246:\nNode 1 of chain 0 holds NaN in its parameter block at byte offset 20 (filterCutoff); every value must "
         "be finite."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.block), trackAt + c.failure);

    // The reserved float is carried and never read; finite values far outside any useful
    // range load and play as they are.
    Patch odd;
    odd.reserved1 = nan;
    odd.filter1Resonance = -1e38f;
    TrackBuilder loads;
    loads.mask(1).patch(odd).chain(3).mixNode({1.0f, 1.0f, 1e38f}, {1});
    loads.effectNode(nodeDecimator, {1, -1e38f}, {2}).channelNode(0).emptyChains().events({});
    EXPECT_EQ(failureOf(loads), "");
}

TEST(Track, NodeZeroMustBeTheMixNode)
{
    TrackBuilder b;
    // Both records are valid in themselves and just stand in the wrong order; the first is refused
    // for its place in the chain.
    b.mask(1).patch(Patch()).chain(2).channelNode(0).mixNode({}, {0});
    Loaded loaded = load(b);
    EXPECT_EQ(loaded.failure, trackAt + "232:\nNode 0 of chain 0 has type code 1; it must be the chain's mix node (8).");
    EXPECT_TRUE(loaded.synth->getChain(0).isEmpty());

    // An empty chain has no node 0 and stays silent.
    TrackBuilder empty;
    empty.mask(1).patch(Patch()).chain(0).emptyChains().events({});
    EXPECT_EQ(failureOf(empty), "");
}

TEST(Track, TruncatedBlocksEndEarlyAtTheFieldThatIsCut)
{
    TrackBuilder b;
    Patch patch;
    patch.modulations[2].add(ModulationEntry{ModulationSource::Envelope2, 0.5f, -1});
    b.mask(1);
    // This and the sizes taken below are offsets: size() before a section is written is where that
    // section starts.
    size_t patchSize = b.size();
    b.patch(patch);
    size_t chain = b.size();
    b.chain(2);
    size_t mixRecord = b.size();
    b.mixNode({}, {1}).channelNode(0).emptyChains();
    size_t eventCount = b.size();
    b.u32(2);
    size_t firstEvent = b.size();
    b.u8(0).u8(0).u8(60).u8(100).i32(0).u8(1).u8(0).u8(60).u8(0).i32(100);
    // The whole block must load, otherwise a failure below might not come from the cut.
    ASSERT_EQ(failureOf(b), "");

    struct Cut {
        size_t length;
        size_t offset;
        int needed;
    };
    // The first modulation list's count byte, after the patch size, the record, the list count and
    // the modulator mask.
    const size_t listStart = patchSize + 2 + patchRecordSize + 1 + 4;
    // Each Cut gives the block length, the offset of the read that fails and the bytes it asks
    // for. Lists 0 and 1 are empty and take one byte each, so list 2's count is at listStart + 2
    // and its entry at listStart + 3; cutting 6 bytes into that entry leaves the source whole and
    // fails the 4-byte depth after it. The patch record is one read of 228 bytes, mix floats are
    // read singly, and the two events are one read of 16.
    for (Cut c : {Cut{0, 0, 4}, Cut{3, 0, 4}, Cut{patchSize + 1, patchSize, 2},
                  Cut{patchSize + 100, patchSize + 2, patchRecordSize}, Cut{listStart + 2, listStart + 2, 1},
                  Cut{listStart + 3 + 6, listStart + 3 + 4, 4}, Cut{chain, chain, 1},
                  Cut{mixRecord + 2 + 4 * 13 + 1, mixRecord + 2 + 4 * 13, 4}, Cut{eventCount + 2, eventCount, 4},
                  Cut{firstEvent + 15, firstEvent, 16}}) {
        Loaded loaded = load(b, c.length);
        EXPECT_EQ(loaded.failure, readerAt + "The track data ends early: a read of " + std::to_string(c.needed) +
                                      " byte(s) at byte offset " + std::to_string(c.offset) +
                                      " passes the end of the " + std::to_string(c.length) + "-byte block.");
    }
}

TEST(Track, EventSection)
{
    Loaded stored = load(oneChannelTrack({noteOn(0, 60, 1, 219576), noteOff(0, 60, 441), noteOn(5, 60, 1, 9)}));
    ASSERT_EQ(stored.failure, "");
    // The stored 219576 is replaced by 0, so playback starts at the first event at once. Channel
    // 0's own list below starts the same way.
    EXPECT_EQ(stored.track->events[0].delta, 0);
    EXPECT_EQ(stored.track->events[2].channel, 5);
    EXPECT_EQ(stored.track->eventCount, 3);
    EXPECT_EQ(stored.track->events[1].delta + stored.track->events[2].delta, 450);
    EXPECT_EQ(stored.synth->getChannel(0).events[0].delta, 0);

    Loaded none = load(oneChannelTrack());
    ASSERT_EQ(none.failure, "");
    EXPECT_EQ(none.track->eventCount, 0);
    // Without events, each instrument channel still gets one entry, a note-off for itself with the
    // terminating delta, so walking a list finds an end.
    for (int i = 0; i < instrumentChannelCount; i++) {
        const Event& only = none.synth->getChannel(i).events[0];
        EXPECT_EQ(only.command, eventNoteOff);
        EXPECT_EQ(only.channel, i);
        EXPECT_EQ(only.delta, terminatingDelta);
    }

    // A first event may carry any stored delta; a later one must not step back in time.
    EXPECT_EQ(failureOf(oneChannelTrack({noteOn(0, 60, 1, -5), noteOff(0, 60, 0)})), "");
    // The -1 is on channel 1's first event, but that is the third event of the track. The
    // exemption goes by the place in the track, not in the channel.
    EXPECT_EQ(failureOf(oneChannelTrack({noteOn(0, 60, 1, 0), noteOff(0, 60, 3), noteOff(1, 60, -1)})),
              trackAt + "300:\nEvent 2 of the track has the negative delta -1; only the first event's delta may be "
                        "negative (it is not played).");
}

// A refused block frees every node and event it made, wherever loading stops: in a node's
// record, at a node the chain cannot take, at the inputs, at the events.
TEST(Track, RefusedBlocksLeaveNothingAllocated)
{
    const std::vector<float> echo = {0.3f, 0.6f, 0.1f, 2.0f, 0.001f, 0.5f, 0.75f};
    // Bus chain 16: the mix node, then `echoes` tape echoes in a row.
    auto echoChain = [&](int echoes, int nodeCount) {
        TrackBuilder b;
        b.mask(0).chain(static_cast<unsigned>(nodeCount)).mixNode({}, {1});
        for (int n = 1; n <= echoes; n++)
            b.effectNode(nodeTapeEcho, echo, {n + 1});
        return b;
    };
    TrackBuilder badController = echoChain(4, 6);
    // This is the sixth node: the mix and four echoes are already built when index 129 is refused.
    badController.effectNode(nodeTapeEcho, echo, {}, 129);
    TrackBuilder cutRecord = echoChain(4, 6);
    // The record stops after the first of the echo's seven floats.
    cutRecord.u8(nodeTapeEcho).u8(128).f32(0.3f);
    TrackBuilder fullChain = echoChain(3, 65);
    // With the mix and three echoes, nodes 4 to 63 bring the chain to its capacity of 64.
    for (int n = 4; n < 64; n++)
        fullChain.effectNode(nodeDecimator, {0.5f, 8.0f}, {n + 1});
    fullChain.effectNode(nodeTapeEcho, echo, {}); // node 65, one more than a chain holds
    TrackBuilder badInput = echoChain(4, 6);
    // All six nodes load; input 9 then fails while the chain is being connected.
    badInput.effectNode(nodeReverb, {0.7f, 0.6f, 0.5f, 0.4f}, {9});
    TrackBuilder badEvent = echoChain(4, 6);
    // The first event may carry -1, so the second is refused. At 8 bytes each the events take
    // 80000 bytes, well over the tolerance below if they were left behind.
    badEvent.channelNode(16).emptyChains(5).events(std::vector<Event>(10000, noteOff(0, 60, -1)));

    struct Case {
        const char* what;
        const TrackBuilder& block;
        // Compared as a prefix, so an entry may stop at the place of the throw.
        std::string failure;
    };
    const Case cases[] = {
        {"controller index", badController, trackAt + "254:\nfirstControllerIndex >= 0 && firstControllerIndex <= 128"},
        {"cut record", cutRecord, readerAt.substr(0, readerAt.size() - 1)},
        {"full chain", fullChain, listFull},
        {"input index", badInput, trackAt + "290:\nIllegal child index. Strange!"},
        {"event", badEvent, trackAt + "300:"},
    };
    for (const Case& c : cases) {
        // This first load also comes before the measurement, so memory that is allocated once and
        // then kept does not count as left behind.
        std::string failure = load(c.block).failure;
        ASSERT_EQ(failure.compare(0, c.failure.size(), c.failure), 0) << c.what << ": " << failure;
        std::size_t before = heapInUse();
        // The result is discarded at once, engine included, so the heap should return to its
        // earlier level.
        load(c.block);
        // The heap keeps a few small freed blocks on hand; a tape echo alone holds 1.7 MB.
        EXPECT_LT(heapInUse(), before + 16384) << c.what;
    }
}

TEST(Track, EventCountBeyondTheBlockFailsBeforeAllocating)
{
    TrackBuilder b;
    b.mask(0).emptyChains().u32(0xFFFFFFFFu);
    // 4294967295 events of 8 bytes make 34359738360, so the product has to be formed in 64 bits;
    // in 32 bits it would wrap to 4294967288. The 14 bytes are the mask, six empty chains and the
    // count.
    EXPECT_EQ(failureOf(b), readerAt + "The track data ends early: a read of 34359738360 byte(s) at byte offset 14 "
                                       "passes the end of the 14-byte block.");
}

} // namespace
