#pragma once
// orvex play: a track played in real time through the Player and the system's sound device.
#include <vector>

#include "commands/arguments.h"

namespace OrvexTool {

extern const std::vector<OptionRule> playOptions;

// Returns the exit status; throws UsageError and the tool's errors.
int playCommand(const Arguments& args);

} // namespace OrvexTool
