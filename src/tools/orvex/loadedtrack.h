#pragma once
// A track as the commands take it: the bytes of a block file or of the embedded track,
// accepted exactly when the engine's player variant loads them.
#include <stdexcept>
#include <string>
#include <vector>

#include "trackblock.h"

namespace OrvexTool {

// A track the tool refuses: "<name>: <reason>".
struct Rejected : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LoadedTrack {
    std::string name;
    std::vector<unsigned char> bytes;
    TrackBlock block;
};

// Reads a track block (the embedded one when path is empty) and accepts it exactly when the
// engine's player variant loads it.
LoadedTrack loadTrack(const std::string& path);

} // namespace OrvexTool
