#pragma once
// A track source made of the sounds of one track and a list of events at their frames: what
// `orvex import` and `orvex play --record` write.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/loadedtrack.h"

namespace OrvexTool {

struct PlayedEvent {
    int64_t frame; // from the start, never decreasing along a list
    EventRecord event; // its delta is not used
};

// The sounds of `track`: a source's own text without its music (its patterns, sequences and
// events, and its tempo unless `keepTempo`), so that its patch and chain names, comments and
// layout stay; a block written as a source without its events.
std::string soundsText(const LoadedTrack& track, bool keepTempo);

// An `events` block that plays `events` at their frames, in their order, with the channel
// names of `track`. The engine plays a track's first event at frame 0 whatever its time, so
// when the first falls later the block starts with a note off at frame 0 that finds no voice.
std::string eventsText(const LoadedTrack& track, const std::vector<PlayedEvent>& events);

} // namespace OrvexTool
