/*
 * Writes a readable summary of a track block: header, patches, chains, event counts and duration.
 * describeTrack only reads the block and takes its names from the field and node tables, while the
 * helpers before it decode single values from the raw patch record.
 */
#include "format/trackinfo.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "format/trackfields.h"

namespace OrvexTool {

namespace {

std::string seconds(int64_t samples)
{
    char text[32];
    // Samples are counted at 44100 per second: 66150 gives "1.500 s".
    std::snprintf(text, sizeof text, "%.3f s", samples / 44100.0);
    return text;
}

// The name must be one that findPatchField() knows, and the field four bytes wide. Copying avoids
// reading an int through a byte pointer that may not be aligned for it.
int32_t recordInt(const PatchSection& patch, const char* name)
{
    int32_t value;
    std::memcpy(&value, patch.record + findPatchField(name)->offset, 4);
    return value;
}

std::string waveform(const PatchSection& patch, const char* name)
{
    int32_t code = recordInt(patch, name);
    const char* text = kindValueName(FieldKind::OscWaveform, code);
    // A code without a name is shown as its number, so an unusual record can still be described.
    return text ? text : std::to_string(code);
}

} // namespace

// `size` is printed as given, not derived from the block.
std::string describeTrack(const TrackBlock& block, const std::string& name, size_t size)
{
    std::ostringstream out;
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%08X", block.channelMask);
    out << "track: " << name << "\n";
    out << "size: " << size << " bytes\n";
    out << "channel mask: " << mask << "\n";

    int patches = 0;
    for (int c = 0; c < instrumentChannels; ++c)
        patches += block.hasPatch(c);
    out << "patches: " << patches << "\n";
    for (int c = 0; c < instrumentChannels; ++c) {
        if (!block.hasPatch(c))
            continue;
        const PatchSection& patch = block.patches[c];
        size_t routes = 0;
        for (const auto& list : patch.modulations)
            routes += list.size();
        out << "  channel " << c << ": oscillators " << waveform(patch, "osc1Waveform") << " "
            << waveform(patch, "osc2Waveform") << " " << waveform(patch, "osc3Waveform") << ", " << routes
            << " modulation route" << (routes == 1 ? "" : "s") << "\n";
    }

    out << "chains:\n";
    for (int c = 0; c < channelCount; ++c) {
        if (!block.hasChain(c))
            continue;
        const ChainSection& chain = block.chains[c];
        out << "  chain " << c << (c >= firstBus ? " (bus)" : "") << ":";
        if (chain.nodes.empty())
            out << " empty";
        for (size_t n = 0; n < chain.nodes.size(); ++n) {
            const NodeRecord& node = chain.nodes[n];
            // Needs a known type in every node, which readBlock guarantees by refusing others.
            out << (n ? ", " : " ") << nodeKindByType(node.type)->word;
            // The int casts here and below matter: a uint8_t would be printed as a character.
            if (node.type == Orvex::nodeChannel)
                out << " " << int(node.channelIndex);
            if (node.firstControllerIndex != maxControllerIndex)
                out << " (controllers from " << int(node.firstControllerIndex) << ")";
            for (uint8_t input : node.inputs)
                out << " <- " << int(input);
        }
        out << "\n";
    }

    size_t counts[4] = {};
    // Commands 0, 1 and 2 have their own counters; everything from 3 up shares the last.
    for (const EventRecord& event : block.events)
        ++counts[event.command < 3 ? event.command : 3];
    out << "events: " << block.events.size() << " (" << counts[0] << " note on, " << counts[1] << " note off, "
        << counts[2] << " controller";
    if (counts[3])
        out << ", " << counts[3] << " other";
    out << ")\n";
    std::vector<int64_t> times = playedEventTimes(block);
    // The time of the final entry in the list, or 0 without events.
    int64_t last = times.empty() ? 0 : times.back();
    out << "last event: " << last << " samples (" << seconds(last) << ")\n";
    if (!block.trailing.empty())
        out << "after the events: " << block.trailing.size() << " bytes, not read by the engine\n";
    // A negative last time counts as 0. With the last event at 88200 samples this prints 6.000 s.
    out << "duration: " << seconds((last > 0 ? last : 0) + 4 * 44100) << " (last event + 4 s)\n";
    return out.str();
}

} // namespace OrvexTool
