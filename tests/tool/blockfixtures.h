#pragma once
// Small blocks built field by field for the tests, and helpers to compile the sources of
// the repository.
#include <string>
#include <vector>

#include "format/trackblock.h"

namespace OrvexTool {

// A loadable block: channel 0 with a patch (one route to Amplitude), its chain of mix and
// channel, an empty bus chain 16 with a mix and a channel, and a note.
TrackBlock smallBlock();

std::string readText(const std::string& path);
std::string sourcePath(const std::string& relative); // inside the repository
std::vector<std::string> fixtureSources(); // tests/fixtures/*.orvex, sorted

} // namespace OrvexTool
