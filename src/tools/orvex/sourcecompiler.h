#pragma once
// Compiles a track source (the text format of docs/trackformat.md) into a track block.
#include <stdexcept>
#include <string>

#include "trackblock.h"

namespace OrvexTool {

// "<file>:<line>:<column>: <reason>"
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TrackBlock compileSource(const std::string& text, const std::string& fileName); // throws SourceError

} // namespace OrvexTool
