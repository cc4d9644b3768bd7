#pragma once
// orvex render: a track rendered block by block into a WAV file.

namespace OrvexTool {

// argv[1] is "render"; returns the exit status, throws UsageError and the tool's errors.
int renderCommand(int argc, char** argv);

} // namespace OrvexTool
