#pragma once
// The command line of one orvex command: options with values, flags and operands.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace OrvexTool {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arguments of one command: options with values, flags, and positional operands.
struct Arguments {
    std::vector<std::string> operands;
    std::string output;
    std::string frames, seconds, block, format;
    bool mini = false, quiet = false, stats = false;
};

Arguments parseArguments(int argc, char** argv, bool renderOptions);

// A whole number in minimum..maximum given to an option; throws UsageError otherwise.
int64_t wholeNumber(const std::string& text, const char* option, int64_t minimum, int64_t maximum);

} // namespace OrvexTool
