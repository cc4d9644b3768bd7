#pragma once
// The body of a chain block of a track source: its nodes, their parameters and inputs, read
// into the chain section of its channel.
#include <map>
#include <string>
#include <vector>

#include "format/sourcetext.h"
#include "format/trackblock.h"

namespace OrvexTool {

// Reads lines[start + 1 .. end - 1] into chain (of channel `channel`) and returns the
// index of each node by its label. Throws SourceError.
std::map<std::string, size_t> compileChain(const SourceText& source, const std::vector<Line>& lines, size_t start,
                                           size_t end, int channel, ChainSection& chain);

} // namespace OrvexTool
