/*
 * Turns the bytes of a track block into a TrackBlock and back, and examines such a block for event
 * times and for content that fails in playback. readBlock walks the data once, front to back,
 * through a Reader whose position the section readers share, so each must consume its section
 * exactly or the next starts at the wrong byte. writeBlock emits the same sections in the same
 * order through a Writer, so a change of layout has to be made on both sides. Malformed input ends
 * in a BlockError, while playbackFaults reports on a block that could be read.
 */
#include "format/trackblock.h"

#include <cstring>

namespace OrvexTool {

namespace {

// Bounds-checked cursor over borrowed bytes, which must outlive it. Every read calls need() before
// touching the data, and `what` names the place in the error message.
class Reader {
public:
    Reader(const unsigned char* data, size_t length) : data(data), length(length) { }

    void need(size_t bytes, const std::string& what)
    {
        // Position never passes length, so this subtraction cannot wrap, whereas position + bytes
        // could. With length 10 and position 8 a u16 passes and a u32 throws.
        if (length - position < bytes)
            throw BlockError("truncated: the block ends at byte " + std::to_string(length) + ", inside " + what);
    }
    uint8_t u8(const std::string& what)
    {
        need(1, what);
        return data[position++];
    }
    uint16_t u16(const std::string& what)
    {
        need(2, what);
        // Low byte first: the bytes E4 00 give 228.
        uint16_t value = static_cast<uint16_t>(data[position] | data[position + 1] << 8);
        position += 2;
        return value;
    }
    uint32_t u32(const std::string& what)
    {
        need(4, what);
        uint32_t value = 0;
        // The low byte is stored first, so the loop starts at the highest address: 01 02 00 00
        // becomes 0x00000201.
        for (int i = 3; i >= 0; --i)
            value = value << 8 | data[position + i];
        position += 4;
        return value;
    }
    void bytes(unsigned char* out, size_t count, const std::string& what)
    {
        need(count, what);
        if (count > 0) // an empty vector's data() may be null, which memcpy must not get
            std::memcpy(out, data + position, count);
        position += count;
    }
    size_t remaining() const { return length - position; }

private:
    const unsigned char* data;
    size_t length;
    size_t position = 0;
};

// Appends to a growing buffer in the byte order Reader expects, low byte first, whatever the
// host's own order: u16(228) appends E4 00.
class Writer {
public:
    void u8(uint8_t value) { out.push_back(value); }
    void u16(uint16_t value)
    {
        out.push_back(static_cast<unsigned char>(value));
        out.push_back(static_cast<unsigned char>(value >> 8));
    }
    void u32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    void bytes(const unsigned char* data, size_t count) { out.insert(out.end(), data, data + count); }
    std::vector<unsigned char> out;
};

std::string channelText(int channel) { return "channel " + std::to_string(channel); }

void readPatch(Reader& in, PatchSection& patch, int channel)
{
    std::string where = "the patch section of " + channelText(channel);
    uint16_t size = in.u16(where);
    // The record has a fixed size here, so any other size would put every later read at the wrong
    // byte.
    if (size != patchRecordSize)
        throw BlockError(where + " gives a patch size of " + std::to_string(size) + ", not 228");
    in.bytes(patch.record, patchRecordSize, where);
    uint8_t lists = in.u8(where);
    if (lists != modulationListCount)
        throw BlockError(where + " gives " + std::to_string(lists) + " modulation lists, not 21");
    patch.modulatorMask = in.u32(where);
    for (int list = 0; list < modulationListCount; ++list) {
        uint8_t count = in.u8(where);
        // The count is one byte, so a damaged block can ask for at most 255 entries before the
        // reads below run out of data.
        patch.modulations[list].resize(count);
        for (ModulationEntryRecord& entry : patch.modulations[list]) {
            entry.source = in.u32(where);
            entry.depthBits = in.u32(where);
            // The cast restores the sign: a stored FF becomes -1.
            entry.depthSource = static_cast<int8_t>(in.u8(where));
        }
    }
}

void readChain(Reader& in, ChainSection& chain, int channel)
{
    std::string where = "the chain section of " + channelText(channel);
    uint8_t count = in.u8(where);
    chain.nodes.resize(count);
    for (size_t n = 0; n < chain.nodes.size(); ++n) {
        NodeRecord& node = chain.nodes[n];
        std::string nodeWhere = "node " + std::to_string(n) + " of " + where;
        node.type = in.u8(nodeWhere);
        node.firstControllerIndex = in.u8(nodeWhere);
        const NodeKind* kind = nodeKindByType(node.type);
        // The kind tells how many parameter floats follow, so after an unknown type the rest of
        // the block could not be located.
        if (!kind)
            throw BlockError(nodeWhere + " has the type " + std::to_string(node.type) + ", which has no node");
        if (kind->type == Orvex::nodeChannel)
            node.channelIndex = in.u8(nodeWhere);
        else {
            // The floats stay raw bits, so every pattern, NaNs included, is written back
            // unchanged.
            node.parameterBits.resize(kind->floatCount);
            for (uint32_t& bits : node.parameterBits)
                bits = in.u32(nodeWhere);
        }
        uint8_t inputs = in.u8(nodeWhere);
        node.inputs.resize(inputs);
        for (uint8_t& input : node.inputs)
            input = in.u8(nodeWhere);
    }
}

} // namespace

// The channel mask comes first because it decides which sections exist: patches in channel order,
// then chains in channel order, then the events. Bus chains are read even when their mask bits are
// clear.
TrackBlock readBlock(const unsigned char* data, size_t length)
{
    Reader in(data, length);
    TrackBlock block;
    if (length == 0)
        throw BlockError("empty track");
    block.channelMask = in.u32("the header");
    for (int channel = 0; channel < instrumentChannels; ++channel)
        if (block.hasPatch(channel))
            readPatch(in, block.patches[channel], channel);
    for (int channel = 0; channel < channelCount; ++channel)
        if (block.hasChain(channel))
            readChain(in, block.chains[channel], channel);
    uint32_t count = in.u32("the event section");
    // An event takes 8 bytes: four single ones and a 32-bit delta. Dividing the room left avoids
    // an overflowing multiplication, and checking before the resize keeps a false count from
    // causing a huge allocation. With 20 bytes left, 2 events fit and a count of 3 is refused.
    if (in.remaining() / 8 < count)
        throw BlockError("truncated: the block ends at byte " + std::to_string(length) +
                         ", inside the event section (" + std::to_string(count) + " events announced, room for " +
                         std::to_string(in.remaining() / 8) + ")");
    block.events.resize(count);
    for (EventRecord& event : block.events) {
        // The count check has already secured the bytes of every event, so these reads cannot run
        // out.
        event.command = in.u8("");
        event.channel = in.u8("");
        event.key = in.u8("");
        event.value = in.u8("");
        event.delta = static_cast<int32_t>(in.u32(""));
    }
    block.trailing.resize(in.remaining());
    in.bytes(block.trailing.data(), block.trailing.size(), "");
    return block;
}

// Checks nothing itself: list, node and input counts are stored in one byte each, so a block built
// or edited by hand must keep them at 255 or below, and its node fields must match the node types,
// or readBlock will not get the same block back.
std::vector<unsigned char> writeBlock(const TrackBlock& block)
{
    Writer out;
    out.u32(block.channelMask);
    for (int channel = 0; channel < instrumentChannels; ++channel) {
        if (!block.hasPatch(channel))
            continue;
        const PatchSection& patch = block.patches[channel];
        out.u16(patchRecordSize);
        out.bytes(patch.record, patchRecordSize);
        out.u8(modulationListCount);
        // The stored mask is written, not one recomputed from the lists, so a disagreement between
        // the two survives.
        out.u32(patch.modulatorMask);
        for (const auto& list : patch.modulations) {
            out.u8(static_cast<uint8_t>(list.size()));
            for (const ModulationEntryRecord& entry : list) {
                out.u32(entry.source);
                out.u32(entry.depthBits);
                out.u8(static_cast<uint8_t>(entry.depthSource));
            }
        }
    }
    for (int channel = 0; channel < channelCount; ++channel) {
        if (!block.hasChain(channel))
            continue;
        const ChainSection& chain = block.chains[channel];
        out.u8(static_cast<uint8_t>(chain.nodes.size()));
        for (const NodeRecord& node : chain.nodes) {
            out.u8(node.type);
            out.u8(node.firstControllerIndex);
            if (node.type == Orvex::nodeChannel)
                out.u8(node.channelIndex);
            // readBlock leaves this vector empty for a channel node, so only the index goes out
            // for one.
            for (uint32_t bits : node.parameterBits)
                out.u32(bits);
            out.u8(static_cast<uint8_t>(node.inputs.size()));
            for (uint8_t input : node.inputs)
                out.u8(input);
        }
    }
    out.u32(static_cast<uint32_t>(block.events.size()));
    for (const EventRecord& event : block.events) {
        out.u8(event.command);
        out.u8(event.channel);
        out.u8(event.key);
        out.u8(event.value);
        out.u32(static_cast<uint32_t>(event.delta));
    }
    out.bytes(block.trailing.data(), block.trailing.size());
    return out.out;
}

uint32_t sourcesOf(const PatchSection& patch)
{
    // Collected from the lists alone: entries with sources 1 and 4 give 5, whatever
    // `modulatorMask` says. No entries give 0.
    uint32_t mask = 0;
    for (const auto& list : patch.modulations)
        for (const ModulationEntryRecord& entry : list)
            mask |= entry.source;
    return mask;
}

std::vector<int64_t> playedEventTimes(const TrackBlock& block)
{
    std::vector<int64_t> times;
    times.reserve(block.events.size());
    int64_t time = 0;
    for (size_t i = 0; i < block.events.size(); ++i) {
        // Deltas 500, 100, 50 give the times 0, 100, 150. The 64-bit sum holds totals beyond the
        // range of a single 32-bit delta, and a negative delta steps back.
        if (i > 0)
            time += block.events[i].delta;
        times.push_back(time);
    }
    return times;
}


std::vector<std::string> playbackFaults(const TrackBlock& block)
{
    std::vector<std::string> faults;
    for (int channel = 0; channel < instrumentChannels; ++channel) {
        if (!block.hasPatch(channel))
            continue;
        for (int list = 0; list < modulationListCount; ++list) {
            std::string where = "channel " + std::to_string(channel) + ", " + modulationTargetNames[list] + " list";
            for (const ModulationEntryRecord& entry : block.patches[channel].modulations[list]) {
                // The name lookup accepts exactly one known bit, so a zero code and a combination
                // of bits are both reported.
                if (!modulationSourceName(entry.source))
                    faults.push_back(where + ": source code " + std::to_string(entry.source) +
                                     " is not a modulation source; a voice of this patch fails to start");
                // The field is signed, so negative values such as the default -1 pass.
                if (entry.depthSource > 3)
                    faults.push_back(where + ": depth source " + std::to_string(entry.depthSource) +
                                     " is above 3; a voice of this patch fails to start");
            }
        }
    }
    for (int channel = 0; channel < channelCount; ++channel) {
        if (!block.hasChain(channel))
            continue;
        const ChainSection& chain = block.chains[channel];
        for (size_t n = 0; n < chain.nodes.size(); ++n) {
            const NodeRecord& node = chain.nodes[n];
            const NodeKind* kind = nodeKindByType(node.type);
            // Channel nodes are exempt as they need no input. A type without a kind is skipped,
            // since there is no word to name it by.
            if (node.type != Orvex::nodeChannel && node.inputs.empty() && kind)
                faults.push_back("chain " + std::to_string(channel) + ", node " + std::to_string(n) + ": a " +
                                 kind->word + " node without its input fails as the engine renders its first block");
        }
    }
    return faults;
}

} // namespace OrvexTool
