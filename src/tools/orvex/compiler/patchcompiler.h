#pragma once
// The body of a patch block of a track source: fields, envelopes, padding bytes and
// modulation routes, read into the patch section of its channel.
#include <vector>

#include "format/sourcetext.h"
#include "format/trackblock.h"

namespace OrvexTool {

// Reads lines[start + 1 .. end - 1] into patch, starting from the default record. Without a
// modulatorMask line, the mask is the OR of the routes' sources. Throws SourceError.
void compilePatch(const SourceText& source, const std::vector<Line>& lines, size_t start, size_t end,
                  PatchSection& patch);

} // namespace OrvexTool
