#pragma once
// Compiles a track source (the text format of docs/trackformat.md) into a track block.
#include <string>

#include "sourcetext.h"
#include "trackblock.h"

namespace OrvexTool {

// Throws SourceError.
TrackBlock compileSource(const std::string& text, const std::string& fileName);

} // namespace OrvexTool
