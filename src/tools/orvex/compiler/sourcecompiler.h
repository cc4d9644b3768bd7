#pragma once
// Compiles a track source (the text format of docs/trackformat.md) into a track block.
#include <string>

#include "format/sourcetext.h"
#include "compiler/sourcedetails.h"
#include "format/trackblock.h"

namespace OrvexTool {

// Throws SourceError. What compiles but the engine would meet badly at playback (see
// playbackFaults, and events it ignores) goes to `warnings`, one line each.
// `details` receives what the source says that the block does not keep.
TrackBlock compileSource(const std::string& text, const std::string& fileName,
                         std::vector<std::string>* warnings = nullptr, SourceDetails* details = nullptr);

} // namespace OrvexTool
