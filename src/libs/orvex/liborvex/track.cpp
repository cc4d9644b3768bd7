/*
 * Turns the bytes of a track into patches, node chains and an event list inside a Synth, and
 * empties the chains again on destruction. The constructor reads strictly in stream order through
 * one TrackReader: channel mask, patches, chains, events. No section is located by an offset, so a
 * field read too many or too few shifts everything after it. Effect nodes are allocated here and
 * kept in effects for deletion, while channel and mix nodes belong to the Synth.
 */
#include "liborvex/track.h"

#include "liborvex/effectcompressor.h"
#include "liborvex/effectdecimator.h"
#include "liborvex/effectdistortion.h"
#include "liborvex/effectreverb.h"
#include "liborvex/effecttapeecho.h"
#include "liborvex/policy.h"
#include "liborvex/trackreader.h"

ORVEX_BEGIN

namespace {

constexpr int inputListCapacity = 1024;
constexpr int noController = 128; // a node at 128 is reached by no controller of its own

// A check whose text names values of the track, formatted only when it fails.
template <typename... Values>
void checkTrack(bool ok, int line, const char* format, Values... values)
{
    // The values are passed on every call, but the text is built only on failure, so a passing
    // check costs no formatting.
    if (ok)
        return;
    char text[256];
    formatCheckText(text, sizeof text, format, values...);
    check(false, line, text);
}

bool isNodeType(int type)
{
    switch (type) {
    case nodeChannel:
    case nodeDistortion:
    case nodeReverb:
    case nodeTapeEcho:
    case nodeCompressor:
    case nodeDecimator:
    case nodeChannelMix:
        return true;
    default:
        return false;
    }
}

} // namespace

// Patches must be loaded before chains, because the disabled flags decide which chains the stream
// is expected to hold.
Track::Track(const void* data, size_t length, Synth& synth)
    : events(nullptr), eventCount(0), synth(synth), effects(channelCount * chainCapacity)
{
    TrackReader reader(static_cast<const unsigned char*>(data), length);
    unsigned int channelMask = reader.readU32();

    unsigned int bit = 1;
    for (int i = 0; i < instrumentChannelCount; i++, bit <<= 1) {
        // Bit i of the mask stands for instrument channel i: a mask of 5 (binary 101) loads
        // patches into channels 0 and 2 and disables the rest. A disabled channel has no patch
        // bytes in the stream.
        if (channelMask & bit)
            loadPatch(reader, synth.getChannel(i));
        else
            synth.getChannel(i).disable();
    }

    for (int k = 0; k < channelCount; k++) {
        if (!synth.getChannel(k).disabled)
            loadChain(reader, k);
    }

    loadEvents(reader);
    // Each instrument channel is handed the same complete list together with its own index.
    for (int i = 0; i < instrumentChannelCount; i++)
        synth.getChannel(i).setEvents(events, eventCount, i);

    synth.updateParameterTable();
}

Track::~Track()
{
    // The chains hold plain pointers to the effects deleted below, so they are emptied first, and
    // the parameter table is rebuilt from the empty chains before any node goes away.
    for (int k = 0; k < channelCount; k++)
        synth.getChain(k).clear();
    synth.updateParameterTable();
    for (int i = 0; i < effects.Size(); i++)
        delete effects[i];
    delete[] events;
}

long long Track::lastEventTime() const
{
    // The sum starts at event 1 because the first delta does not count. Deltas of 0, 100 and 50
    // give 150, and an empty list or a single event gives 0. The 64-bit total keeps many large int
    // deltas from overflowing.
    long long time = 0;
    for (int i = 1; i < eventCount; i++)
        time += events[i].delta;
    return time;
}

void Track::loadPatch(TrackReader& reader, Channel& channel)
{
    Patch& patch = channel.patch;
    // The size is compared before the record is copied, since the bytes go straight over the
    // PatchRecord part of the patch and must match its layout in memory.
    unsigned short patchSize = reader.readU16();
    check(patchSize == patchRecordSize, 40,
          "Omg. Meridel track is saved with a different version than the version this player is built with. It uses "
          "a different patch size.");
    reader.readBytes(static_cast<PatchRecord*>(&patch), patchRecordSize);

    unsigned char listCount = reader.readU8();
    check(listCount == modulationListCount, 53,
          "Omg. Meridel track is saved with a different version than the version this player is build with. It uses "
          "a different patchmodulations size.");
    patch.modulatorMask = reader.readU32();
    for (int j = 0; j < listCount; j++) {
        int entryCount = reader.readU8();
        for (int e = 0; e < entryCount; e++) {
            ModulationEntry entry;
            entry.source = reader.readI32();
            entry.depth = reader.readFloat();
            entry.depthSource = reader.readI8();
            patch.modulations[j].add(entry);
        }
    }
}

// Works in two passes: the first creates the nodes and sets their input indices aside, the second
// turns those indices into pointers. inputLists[n] therefore has to stay in step with chain[n].
void Track::loadChain(TrackReader& reader, int k)
{
    Chain& chain = synth.getChain(k);
    int nodeCount = reader.readU8();
    FixedSizeList<FixedSizeList<int>> inputLists(inputListCapacity);
    chain.clear();

    for (int n = 0; n < nodeCount; n++) {
        EffectBase* node = readNode(reader, k, n);
        chain.add(node);
        // Only nodes allocated by readNode go into effects. Adding a channel or mix node would
        // make the destructor delete an object that lives inside the Synth.
        if (node->type != nodeChannel && node->type != nodeChannelMix)
            effects.add(node);

        FixedSizeList<int> indices;
        int inputCount = reader.readU8();
        for (int x = 0; x < inputCount; x++)
            indices.add(reader.readU8());
        inputLists.add(indices);
    }

    check(inputLists.Size() == chain.Size(), 277, "Expected the same number of effects as child effect indices...");

    // Only now does every node of the chain exist, so an input may name a later node.
    for (int n = 0; n < chain.Size(); n++) {
        FixedSizeList<int>& indices = inputLists[n];
        for (int i = 0; i < indices.Size(); i++) {
            int x = indices[i];
            // The index comes from one unsigned byte, so the upper bound is the one that matters:
            // a chain of 3 nodes accepts 0 to 2.
            check(x >= 0 && x < chain.Size(), 290, "Illegal child index. Strange!");
            chain[n]->inputs.add(chain[x]);
        }
    }
}

EffectBase* Track::readNode(TrackReader& reader, int k, int n)
{
    int type = reader.readU8();
    int firstControllerIndex = reader.readU8();
    // Checking the type before the switch guarantees that one of its cases runs, so node is not
    // null when its controller index is set at the end. The node 0 check is what permits the
    // render loop to cast chain[0] to ChannelMix without testing it.
    checkTrack(isNodeType(type), 230, "Node %d of chain %d has type code %d, which belongs to no node.", n, k, type);
    // The engine mixes every non-empty chain into the master through node 0's gains.
    checkTrack(n != 0 || type == nodeChannelMix, 232,
               "Node 0 of chain %d has type code %d; it must be the chain's mix node (8).", k, type);

    EffectBase* node = nullptr;
    switch (type) {
    case nodeChannel: {
        int index = reader.readU8();
        checkTrack(index < channelCount, 236, "Node %d of chain %d names channel %d; channels are 0..21.", n, k, index);
        // The node is the Synth's own channel, not a copy, so chains that name the same channel
        // share one object and its firstControllerIndex, where the last one read stays.
        node = &synth.getChannel(index);
        break;
    }
    case nodeChannelMix: {
        // The mix node is picked by the chain's number k, not by a value in the stream. The order
        // of the reads below is the order of the fields in the track.
        ChannelMix& mix = synth.getChannelMix(k);
        mix.drive = reader.readFloat();
        mix.volume = reader.readFloat();
        mix.lowGain = reader.readFloat();
        mix.highGain = reader.readFloat();
        mix.midGain = reader.readFloat();
        mix.midFrequency = reader.readFloat();
        mix.midBandwidth = reader.readFloat();
        mix.pan = reader.readFloat();
        for (float& send : mix.sends)
            send = reader.readFloat();
        // Both updates follow the reads because they work from the values just stored.
        mix.updateEqualizer();
        mix.updatePan();
        node = &mix;
        break;
    }
    case nodeDistortion: {
        EffectDistortion* distortion = new EffectDistortion();
        distortion->drive = reader.readFloat();
        distortion->clipSpeed = reader.readFloat();
        distortion->clipTarget = reader.readFloat();
        distortion->threshold = reader.readFloat();
        distortion->outputLevel = reader.readFloat();
        distortion->feedback = reader.readFloat();
        distortion->delay = reader.readFloat();
        distortion->filterMix = reader.readFloat();
        distortion->filter.cutoff = reader.readFloat();
        distortion->filter.resonance = reader.readFloat();
        // Has to come after cutoff and resonance are both set.
        distortion->filter.updateCoefficients();
        node = distortion;
        break;
    }
    case nodeReverb: {
        EffectReverb* reverb = new EffectReverb();
        reverb->roomSize = reader.readFloat();
        reverb->damping = reader.readFloat();
        reverb->dryAmount = reader.readFloat();
        reverb->width = reader.readFloat();
        node = reverb;
        break;
    }
    case nodeTapeEcho: {
        EffectTapeEcho* echo = new EffectTapeEcho();
        echo->feedback = reader.readFloat();
        echo->dryAmount = reader.readFloat();
        echo->delayTime = reader.readFloat();
        echo->flutterDepth = reader.readFloat();
        echo->flutterRate = reader.readFloat();
        echo->filter.cutoff = reader.readFloat();
        echo->filter.resonance = reader.readFloat();
        // Called last, once all of the echo's fields hold the track's values.
        echo->prepare();
        node = echo;
        break;
    }
    case nodeCompressor: {
        EffectCompressor* compressor = new EffectCompressor();
        compressor->threshold = reader.readFloat();
        compressor->amount = reader.readFloat();
        compressor->rmsTime = reader.readFloat();
        compressor->attackTime = reader.readFloat();
        compressor->releaseTime = reader.readFloat();
        node = compressor;
        break;
    }
    case nodeDecimator: {
        EffectDecimator* decimator = new EffectDecimator();
        decimator->rate = reader.readFloat();
        decimator->bits = reader.readFloat();
        node = decimator;
        break;
    }
    }

    // A byte can hold up to 255, so this refuses 129 to 255; 128 itself is valid and means no
    // controller.
    check(firstControllerIndex >= 0 && firstControllerIndex <= noController, 254,
          "firstControllerIndex >= 0 && firstControllerIndex <= 128");
    node->firstControllerIndex = firstControllerIndex;
    return node;
}

void Track::loadEvents(TrackReader& reader)
{
    // An event takes 8 bytes: command, channel, key and value at one byte each, then a 4-byte
    // delta. The size is multiplied in 64 bits, as a count of 0x20000000 would wrap to 0 in 32
    // bits and pass with no event data present.
    unsigned int count = reader.readU32();
    // The whole section must be there before anything is allocated for it.
    reader.require(8ull * count);
    eventCount = static_cast<int>(count);
    events = new Event[count];
    for (int i = 0; i < eventCount; i++) {
        Event& e = events[i];
        e.command = reader.readU8();
        e.channel = reader.readU8();
        e.key = reader.readU8();
        e.value = reader.readU8();
        e.delta = reader.readI32();
        // Later deltas must not be negative, so event times never run backwards along the list.
        checkTrack(i == 0 || e.delta >= 0, 300,
                   "Event %d of the track has the negative delta %d; only the first event's delta may be negative "
                   "(it is not played).",
                   i, e.delta);
    }
    // Whatever delta the first event was stored with is replaced by 0, which is why the check
    // above lets it be negative. An empty list has no event to change.
    if (eventCount > 0)
        events[0].delta = 0;
}

ORVEX_END
