#include "liborvex/track/track.h"

#include "liborvex/effects/noderegistry.h"
#include "liborvex/policy.h"
#include "liborvex/track/patchdescription.h"
#include "liborvex/track/trackreader.h"

ORVEX_BEGIN

namespace {

constexpr int inputListCapacity = 1024;

// A check whose text names values of the track, formatted only when it fails.
template <typename... Values>
void checkTrack(bool ok, int line, const char* format, Values... values)
{
    if (ok)
        return;
    char text[256];
    formatCheckText(text, sizeof text, format, values...);
    check(false, line, text);
}

const char* nonFiniteText(float value) { return isnan(value) ? "NaN" : value > 0 ? "+inf" : "-inf"; }

} // namespace

Track::Track(Synth& synth) : events(nullptr), eventCount(0), synth(synth), effects(channelCount * chainCapacity) {}

// Loading runs only once the empty track is constructed, so when it throws the destructor
// runs: it takes what was loaded out of the engine and frees every node and event made.
Track::Track(const void* data, size_t length, Synth& synth) : Track(synth)
{
    TrackReader reader(static_cast<const unsigned char*>(data), length);
    unsigned int channelMask = reader.readU32();

    unsigned int bit = 1;
    for (int i = 0; i < instrumentChannelCount; i++, bit <<= 1) {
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
    for (int i = 0; i < instrumentChannelCount; i++)
        synth.getChannel(i).setEvents(events, eventCount, i);

    synth.updateParameterTable();
}

Track::~Track()
{
    for (int k = 0; k < channelCount; k++)
        synth.getChain(k).clear();
    synth.updateParameterTable();
    for (int i = 0; i < effects.Size(); i++)
        delete effects[i];
    delete[] events;
}

template <typename Node>
Node* Track::adopt(Node* node)
{
    effects.add(node);
    return node;
}

void Track::loadPatch(TrackReader& reader, Channel& channel)
{
    Patch& patch = channel.patch;
    unsigned short patchSize = reader.readU16();
    check(patchSize == patchRecordSize, 40,
          "Omg. Meridel track is saved with a different version than the version this player is built with. It uses "
          "a different patch size.");
    PatchRecord& record = patch;
    reader.readBytes(&record, patchRecordSize);
    // As in a node record, a value that is not finite would silence the mix for good.
    for (const PatchFieldDescription& field : patchFieldDescriptions) {
        if (!field.checkedFinite)
            continue;
        float value = *reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(&record) + field.offset);
        checkTrack(isMini || isfinite(value), 60,
                   "Channel %d's patch holds %s at byte offset %d of its record (%s); every value must be finite.",
                   channel.channelIndex, nonFiniteText(value), static_cast<int>(field.offset), field.name);
    }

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

void Track::loadChain(TrackReader& reader, int k)
{
    Chain& chain = synth.getChain(k);
    int nodeCount = reader.readU8();
    FixedSizeList<FixedSizeList<int>> inputLists(inputListCapacity);
    chain.clear();

    for (int n = 0; n < nodeCount; n++) {
        EffectBase* node = readNode(reader, k, n);
        chain.add(node);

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
            check(x >= 0 && x < chain.Size(), 290, "Illegal child index. Strange!");
            chain[n]->inputs.add(chain[x]);
        }
    }
}

EffectBase* Track::readNode(TrackReader& reader, int k, int n)
{
    int type = reader.readU8();
    int firstControllerIndex = reader.readU8();
    const NodeDescription* record = registeredNode(type);
    checkTrack(record, 230, "Node %d of chain %d has type code %d, which belongs to no node.", n,
               k, type);
    // The engine mixes every non-empty chain into the master through node 0's gains.
    checkTrack(n != 0 || type == nodeChannelMix, 232,
               "Node 0 of chain %d has type code %d; it must be the chain's mix node (8).", k, type);

    EffectBase* node;
    if (type == nodeChannel) {
        int index = reader.readU8();
        checkTrack(index < channelCount, 236, "Node %d of chain %d names channel %d; channels are 0..21.", n, k, index);
        node = &synth.getChannel(index);
    } else {
        node = type == nodeChannelMix ? &synth.getChannelMix(k) : adopt(record->create());
        readParameters(reader, *node, *record, k, n);
    }

    check(firstControllerIndex >= 0 && firstControllerIndex <= unreachableController, 254,
          "firstControllerIndex >= 0 && firstControllerIndex <= 128");
    node->firstControllerIndex = firstControllerIndex;
    return node;
}

void Track::readParameters(TrackReader& reader, EffectBase& node, const NodeDescription& record, int k, int n)
{
    for (int f = 0; f < record.fieldCount; f++) {
        float value = reader.readFloat();
        // The player variant refuses what no node can play: a NaN or an infinity in one
        // node's state spreads through the reverbs and echoes and stays there for good.
        checkTrack(isMini || isfinite(value), 246,
                   "Node %d of chain %d holds %s in its parameter block at byte offset %d (%s); every value must be "
                   "finite.",
                   n, k, nonFiniteText(value), 4 * f, record.fields[f].name);
        fieldOf(node, record.fields[f]) = value;
    }
    if (record.derive)
        record.derive(node);
}

void Track::loadEvents(TrackReader& reader)
{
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
        checkTrack(i == 0 || e.delta >= 0, 300,
                   "Event %d of the track has the negative delta %d; only the first event's delta may be negative "
                   "(it is not played).",
                   i, e.delta);
    }
    if (eventCount > 0)
        events[0].delta = 0;
}

ORVEX_END
