#pragma once
// The command line of one orvex command: options with their values (`--name value` or
// `--name=value`), flags, and operands. A lone "-" is an operand: standard input or output.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace OrvexTool {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An option a command takes, with the number of values that follow it (0 for a flag;
// optionalValue: one value when the next word does not start with '-', or after '=').
constexpr int optionalValue = -1;
struct OptionRule {
    const char* name;
    int valueCount;
};

struct Arguments {
    std::vector<std::string> operands;
    std::map<std::string, std::vector<std::string>> options; // flags with no values
    bool help = false; // --help or -h was given

    bool given(const std::string& name) const { return options.count(name) != 0; }
    // The (first) value of an option, empty when it was not given.
    std::string value(const std::string& name) const;
};

// Reads argv[2..]: every option must be in `options`, each at most once.
Arguments parseArguments(int argc, char** argv, const std::vector<OptionRule>& options);

// A whole number in minimum..maximum given to an option; throws UsageError otherwise.
int64_t wholeNumber(const std::string& text, const char* option, int64_t minimum, int64_t maximum);

} // namespace OrvexTool
