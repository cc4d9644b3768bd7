#pragma once
// orvex render: a track rendered block by block into a WAV file, whole or a stretch of it.
#include <vector>

#include "commands/arguments.h"

namespace OrvexTool {

extern const std::vector<OptionRule> renderOptions;

// Returns the exit status; throws UsageError and the tool's errors.
int renderCommand(const Arguments& args);

} // namespace OrvexTool
