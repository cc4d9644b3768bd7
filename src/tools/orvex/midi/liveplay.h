#pragma once
// orvex play with live input (--midi, --keys): the track's sounds played from a MIDI port or
// the computer keyboard, with the track's own events or without them, until ESC or Ctrl-C
// (or q without --keys), optionally recorded into a track source.
#include <vector>

#include "commands/arguments.h"
#include "commands/loadedtrack.h"

namespace OrvexTool {

// The options play takes for live input.
inline std::vector<OptionRule> livePlayOptions()
{
    return {{"--midi", optionalValue}, {"--midi-api", 1}, {"--keys", 0},     {"--channel", 1},
            {"--no-track-events", 0},  {"--latency", 1},  {"--record", 1}};
}
extern const char* const livePlayHelp;

bool livePlayAsked(const Arguments& args);
// `track` as loaded (--solo and --mute are applied here); `start` where to begin. Returns the
// exit status.
int playLive(const Arguments& args, LoadedTrack track, int64_t start);

} // namespace OrvexTool
