#pragma once
// Writes a track block as a track source; compiling the text gives back the same bytes.
#include <string>

#include "format/trackblock.h"

namespace OrvexTool {

std::string writeSource(const TrackBlock& block);

} // namespace OrvexTool
