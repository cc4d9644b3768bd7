#pragma once
// orvex import (a MIDI file into a track source with the sounds of another track),
// orvex export (a track's events into a MIDI file) and orvex midi-ports.
#include <vector>

#include "commands/arguments.h"
#include "midiportinput.h"

namespace OrvexTool {

extern const std::vector<OptionRule> importOptions;
extern const std::vector<OptionRule> exportOptions;
extern const std::vector<OptionRule> midiPortsOptions;
extern const char* const importHelp;
extern const char* const exportHelp;
extern const char* const midiPortsHelp;

// The API that --midi-api names (alsa or jack), Automatic without it. Throws UsageError.
MidiApi midiApiOption(const Arguments& args);

// Each returns the exit status; throws UsageError and the tool's errors.
int importCommand(const Arguments& args);
int exportCommand(const Arguments& args);
int midiPortsCommand(const Arguments& args);

} // namespace OrvexTool
