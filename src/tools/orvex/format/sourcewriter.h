#pragma once
// Writes a track block as a track source; compiling the text gives back the same bytes.
#include <string>

#include "format/trackblock.h"

namespace OrvexTool {

std::string writeSource(const TrackBlock& block);
// One event of an `events` block after its time: the channel as `channel` names it, then
// the event ("lead on C4 200", "0 cc 12 64").
std::string eventText(const EventRecord& event, const std::string& channel);

} // namespace OrvexTool
