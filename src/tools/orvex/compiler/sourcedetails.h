#pragma once
// What a track source says that the block does not keep: its tempo, rows per beat and
// beats per bar (for times given as bar:beat), and the names of its channels.
#include <cstdint>
#include <map>
#include <string>

namespace OrvexTool {

struct SourceTiming {
    bool tempoStated = false;
    double tempo = 120.0; // beats per minute
    int64_t rowsPerBeat = 4;
    int beatsPerBar = 4;
};

struct SourceDetails {
    SourceTiming timing;
    std::map<std::string, int> channelNames;
};

// A channel as messages name it: "channel 3 (lead)", "channel 3" or "bus 16" (16..21).
inline std::string channelLabel(int channel, const std::map<std::string, int>& names)
{
    if (channel >= 16)
        return "bus " + std::to_string(channel);
    for (const auto& name : names)
        if (name.second == channel)
            return "channel " + std::to_string(channel) + " (" + name.first + ")";
    return "channel " + std::to_string(channel);
}

} // namespace OrvexTool
