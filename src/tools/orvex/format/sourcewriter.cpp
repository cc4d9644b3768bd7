/*
 * Writes a track block as source text: the channel mask, patches, chains, events and then the
 * trailing bytes. Patches and node parameters are compared with their defaults and only
 * differences are written, so the text relies on the compiler filling in the same defaults.
 * Comparisons are made on bytes or float bits, and values without a name are written as numbers,
 * so that unusual contents are kept. All sections append to one stream in a fixed order.
 */
#include "format/sourcewriter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "format/floattext.h"
#include "format/notenames.h"

namespace OrvexTool {

namespace {

// Copies the four bytes because a record offset need not be aligned for a uint32_t; the value
// comes out in the machine's byte order.
uint32_t word(const unsigned char* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

std::string hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Note names cover keys 0 to 127; a higher key is written as its number.
std::string keyText(int key) { return key < 128 ? noteName(key) : std::to_string(key); }

void writePatch(std::ostringstream& out, int channel, const PatchSection& patch)
{
    unsigned char defaults[patchRecordSize];
    defaultPatchRecord(defaults);
    out << "patch " << channel << "\n";
    for (const PatchField& field : patchFields()) {
        const unsigned char* at = patch.record + field.offset;
        // Compares bytes, not numbers, so a -0.0 where the default is 0.0 still gets its line.
        if (std::memcmp(at, defaults + field.offset, static_cast<size_t>(field.size)) == 0)
            continue;
        out << "  " << field.name << " ";
        if (field.kind == FieldKind::Float) {
            out << floatText(word(at));
        } else if (field.kind == FieldKind::Flag) {
            // A flag byte other than 0 or 1 is written as its number, since "on" would lose the
            // difference between, say, 1 and 2.
            if (*at == 0 || *at == 1)
                out << (*at ? "on" : "off");
            else
                out << int(*at);
        } else {
            int32_t value = static_cast<int32_t>(word(at));
            const char* name = kindValueName(field.kind, value);
            if (name)
                out << name;
            else
                out << value;
        }
        out << "\n";
    }
    for (int set = 1; set <= envelopeSetCount; ++set) {
        // Collects the parts that differ from the default, so a set gets one line with just those
        // parts, or no line when all four match.
        std::string parts;
        for (int part = 0; part < 4; ++part) {
            int offset = envelopeOffset(set, part);
            if (std::memcmp(patch.record + offset, defaults + offset, 4) != 0)
                parts += std::string(" ") + envelopePartNames[part] + " " + floatText(word(patch.record + offset));
        }
        if (!parts.empty())
            out << "  envelopes " << set << parts << "\n";
    }
    // Padding is compared with zero, not with the default record. One nonzero byte makes the whole
    // range appear, because the bytes are listed by position from the range's offset.
    for (const PaddingRange& range : paddingRanges()) {
        bool zero = true;
        for (int b = 0; b < range.size; ++b)
            zero = zero && patch.record[range.offset + b] == 0;
        if (zero)
            continue;
        out << "  padding " << range.offset;
        for (int b = 0; b < range.size; ++b)
            out << " " << int(patch.record[range.offset + b]);
        out << "\n";
    }
    for (int list = 0; list < modulationListCount; ++list)
        for (const ModulationEntryRecord& entry : patch.modulations[list]) {
            // The target is not stored in the entry: it follows from the index of the list that
            // holds it. A source without a name is written as its 32-bit number in hex.
            const char* sourceName = modulationSourceName(entry.source);
            out << "  route " << (sourceName ? sourceName : hex32(entry.source)) << " -> "
                << modulationTargetNames[list] << " " << floatText(entry.depthBits);
            // 0 to 3 become "by Depth0" to "by Depth3", -1 is left out as the value a route has
            // without a suffix, and any other number is spelled out.
            if (entry.depthSource >= 0 && entry.depthSource <= 3)
                out << " by Depth" << int(entry.depthSource);
            else if (entry.depthSource != -1)
                out << " depthSource " << int(entry.depthSource);
            out << "\n";
        }
    // The mask normally follows from the patch's sources, so it is written only when the stored
    // one disagrees with what sourcesOf computes.
    if (patch.modulatorMask != sourcesOf(patch))
        out << "  modulatorMask " << hex32(patch.modulatorMask) << "\n";
    out << "end\n\n";
}

void writeChain(std::ostringstream& out, int channel, const ChainSection& chain)
{
    // All labels are made before the first node is written, because an input can refer to any
    // index, including a later node. A repeated label gets its count: the second node of a kind
    // has 2 appended. Each node type must be known to nodeKindByType, whose result is dereferenced
    // directly.
    std::vector<std::string> labels;
    std::map<std::string, int> used;
    for (const NodeRecord& node : chain.nodes) {
        std::string base = nodeKindByType(node.type)->label;
        int count = ++used[base];
        labels.push_back(count == 1 ? base : base + std::to_string(count));
    }
    out << "chain " << channel << "\n";
    for (size_t n = 0; n < chain.nodes.size(); ++n) {
        const NodeRecord& node = chain.nodes[n];
        const NodeKind& kind = *nodeKindByType(node.type);
        out << "  " << kind.word << " " << labels[n];
        for (uint8_t input : node.inputs)
            out << " <- " << (input < labels.size() ? labels[input] : std::to_string(input));
        if (node.firstControllerIndex != maxControllerIndex)
            out << " controllers " << int(node.firstControllerIndex);
        out << "\n";
        // A channel node has no parameter lines, and its index appears only when it differs from
        // the channel of the chain.
        if (node.type == Orvex::nodeChannel) {
            if (node.channelIndex != channel)
                out << "    index " << int(node.channelIndex) << "\n";
            continue;
        }
        // For a mix node the named parameters end where the sends begin; the sends follow on a
        // line of their own.
        int named = node.type == Orvex::nodeChannelMix ? mixSendsIndex() : kind.floatCount;
        for (int p = 0; p < named; ++p)
            if (node.parameterBits[p] != floatBits(kind.defaults[p]))
                out << "    " << kind.parameters[p] << " " << floatText(node.parameterBits[p]) << "\n";
        if (node.type == Orvex::nodeChannelMix) {
            // Sends are positional, so zeros in the middle must stay while those after the last
            // nonzero one can go: 0.5, 0, 0.25, 0 gives last = 2 and three values.
            int last = -1;
            for (int s = 0; s < mixSendCount; ++s)
                if (node.parameterBits[mixSendsIndex() + s] != floatBits(0.0f))
                    last = s;
            if (last >= 0) {
                out << "    sends";
                for (int s = 0; s <= last; ++s)
                    out << " " << floatText(node.parameterBits[mixSendsIndex() + s]);
                out << "\n";
            }
        }
    }
    out << "end\n\n";
}

void writeEvents(std::ostringstream& out, const std::vector<EventRecord>& events)
{
    // Times from 0, so the first event's stored delta is its time. The engine accepts a
    // negative step only for the first event, so times never go back after it.
    out << "events\n";
    int64_t time = 0;
    for (const EventRecord& event : events) {
        // Stored steps become running times: deltas 0, 10, 5 are written as 0, 10, 15.
        time += event.delta;
        out << "  " << time << " " << eventText(event, std::to_string(event.channel)) << "\n";
    }
    out << "end\n";
}

} // namespace

std::string eventText(const EventRecord& event, const std::string& channel)
{
    std::ostringstream out;
    out << channel << " ";
    switch (event.command) {
    case 0:
        out << "on " << keyText(event.key) << " " << int(event.value);
        break;
    case 1:
        out << "off " << keyText(event.key);
        // The value of a note-off is written only when it is not zero.
        if (event.value)
            out << " " << int(event.value);
        break;
    case 2:
        out << "cc " << int(event.key) << " " << int(event.value);
        break;
    // Commands without a word of their own keep their number and both data bytes.
    default:
        out << "cmd " << int(event.command) << " " << int(event.key) << " " << int(event.value);
    }
    return out.str();
}

std::string writeSource(const TrackBlock& block)
{
    std::ostringstream out;
    // The low 16 bits are ignored in this test; only a difference in the bits above them brings
    // out the line, which then holds the whole mask.
    if ((block.channelMask & ~0xFFFFu) != busMaskBits)
        out << "channelMask " << hex32(block.channelMask) << "\n\n";
    for (int channel = 0; channel < instrumentChannels; ++channel)
        if (block.hasPatch(channel))
            writePatch(out, channel, block.patches[channel]);
    // An empty chain on a bus is left out, while an empty chain on an instrument channel is still
    // written as a block without nodes.
    for (int channel = 0; channel < channelCount; ++channel)
        if (block.hasChain(channel) && !(channel >= firstBus && block.chains[channel].nodes.empty()))
            writeChain(out, channel, block.chains[channel]);

    if (!block.events.empty())
        writeEvents(out, block.events);
    // Sixteen bytes to a line: 20 bytes give one line of 16 and one of 4.
    for (size_t i = 0; i < block.trailing.size(); i += 16) {
        if (i == 0)
            out << "\n# bytes after the event section, which the engine does not read\n";
        out << "trailing";
        for (size_t b = i; b < block.trailing.size() && b < i + 16; ++b) {
            char text[4];
            std::snprintf(text, sizeof text, " %02X", block.trailing[b]);
            out << text;
        }
        out << "\n";
    }
    return out.str();
}

} // namespace OrvexTool
