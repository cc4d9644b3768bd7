#pragma once
// Auditioning part of a track: --solo and --mute. A muted channel's voices and effects
// still run, so the random sequences and the buses stay as in the full piece; only what
// its mix node writes to the output and sends to the buses is silenced, by setting the
// mix node's volume and sends to 0 in the block. Solo mutes every instrument channel not
// named; the buses keep playing what the soloed channels send them, unless the list names
// buses too, which mutes the other buses. A list of buses alone keeps every instrument's
// sends, so those buses play what the whole piece sends them, and silences only the
// instruments' own output.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/loadedtrack.h"

namespace OrvexTool {

// Channels by number (0..21) or by the names the source's patches give them, separated by
// commas. Throws UsageError.
std::set<int> channelList(const std::string& text, const SourceDetails& details, const char* option);

// What --solo and --mute silence: whole channels (output and sends), and channels whose
// own output alone is silenced while they go on sending to the buses.
struct Muting {
    std::set<int> channels;
    std::set<int> outputs;
};

// What --solo `solo` and --mute `mute` (either may be empty) silence.
Muting mutedChannels(const std::string& solo, const std::string& mute, const SourceDetails& details);

// Sets the volume of every mix node of the channels' chains to 0, and their sends too
// unless `keepSends`.
void muteChannels(TrackBlock& block, const std::set<int>& channels, bool keepSends = false);

// Applies --solo and --mute to the track; does nothing when neither is given.
void applySoloAndMute(LoadedTrack& track, const std::string& solo, const std::string& mute);

// The channels a track plays (those with a patch, and the buses whose chain has nodes), each
// with the name of its stem: the source's name for it, or channelN, busN.
std::vector<std::pair<int, std::string>> stemChannels(const LoadedTrack& track);

} // namespace OrvexTool
