#pragma once
// Times on the command line (--start, --end, --loop): seconds ("12.5"), or bar:beat
// ("17:1" is the first beat of bar 17, "9:2.5" half way through its second beat) for a
// source that states its tempo.
#include <cstdint>
#include <string>

#include "compiler/sourcedetails.h"

namespace OrvexTool {

// The frame at which the time begins; throws UsageError.
int64_t trackTime(const std::string& text, const SourceTiming& timing, const char* option);

// "m:ss.s", and "bar B beat b" beside it when the source states its tempo.
std::string timeText(int64_t frame, const SourceTiming& timing);

} // namespace OrvexTool
