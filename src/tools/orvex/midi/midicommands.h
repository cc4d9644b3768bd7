#pragma once
// orvex import (a MIDI file into a track source with the sounds of another track) and
// orvex export (a track's events into a MIDI file).
#include <vector>

#include "arguments.h"

namespace OrvexTool {

extern const std::vector<OptionRule> importOptions;
extern const std::vector<OptionRule> exportOptions;
extern const char* const importHelp;
extern const char* const exportHelp;

// Each returns the exit status; throws UsageError and the tool's errors.
int importCommand(const Arguments& args);
int exportCommand(const Arguments& args);

} // namespace OrvexTool
