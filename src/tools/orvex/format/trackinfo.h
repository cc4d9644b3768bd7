#pragma once
// A short description of a track block for people: channels, patches, chains and their
// nodes, events, duration and size.
#include <string>

#include "format/trackblock.h"

namespace OrvexTool {

std::string describeTrack(const TrackBlock& block, const std::string& name, size_t size);

} // namespace OrvexTool
