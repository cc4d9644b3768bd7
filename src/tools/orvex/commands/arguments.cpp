/*
 * Parses a command's words against the table of options that command accepts. An option word is
 * split from an attached value, matched to its rule, given the values the rule asks for and stored
 * under its name; other words become operands. Values stay text, and wholeNumber checks and
 * converts those meant as numbers.
 */
#include "commands/arguments.h"

#include <cstdlib>

#include "format/didyoumean.h"

namespace OrvexTool {

std::string Arguments::value(const std::string& name) const
{
    // A flag that was given has an empty list and also yields an empty string, so only given()
    // tells it from an absent option.
    auto found = options.find(name);
    return found == options.end() || found->second.empty() ? std::string() : found->second[0];
}

Arguments parseArguments(int argc, char** argv, const std::vector<OptionRule>& options)
{
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Parsing goes on after the help flag, so a later unknown option still throws.
        if (a == "--help" || a == "-h") {
            args.help = true;
            continue;
        }
        if (a.size() < 2 || a[0] != '-') {
            args.operands.push_back(a);
            continue;
        }
        std::string name = a;
        std::vector<std::string> values;
        // The first '=' splits, so --name=a=b has the value a=b. A single-dash word is not split
        // but looked up whole.
        size_t equals = a.find('=');
        bool attached = a.compare(0, 2, "--") == 0 && equals != std::string::npos;
        if (attached) {
            name = a.substr(0, equals);
            values.push_back(a.substr(equals + 1));
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& option : options)
            if (name == option.name)
                rule = &option;
        if (!rule) {
            std::vector<std::string> names;
            for (const OptionRule& option : options)
                names.push_back(option.name);
            throw UsageError("unknown option " + name + didYouMean(name, names));
        }
        if (attached && rule->valueCount == 0)
            throw UsageError(name + " takes no value");
        // A lone "-" is not taken as the optional value; it becomes an operand.
        if (rule->valueCount == optionalValue && !attached && i + 1 < argc && argv[i + 1][0] != '-')
            values.push_back(argv[++i]);
        // The cast keeps the comparison signed: with optionalValue, 0 < -1 is false and nothing is
        // taken, where an unsigned comparison would swallow every word left. An attached value
        // counts as the first, and words taken here may start with '-'.
        while (static_cast<int>(values.size()) < rule->valueCount) {
            if (i + 1 >= argc)
                throw UsageError(name + (rule->valueCount > 1 ? " needs " + std::to_string(rule->valueCount) +
                                                                    " values"
                                                              : std::string(" needs a value")));
            values.push_back(argv[++i]);
        }
        for (const std::string& v : values)
            if (v.empty())
                throw UsageError(name + " needs a value");
        // emplace leaves an existing entry alone and reports false, so a repeated flag is refused
        // too.
        if (!args.options.emplace(name, values).second)
            throw UsageError(name + " is given twice");
    }
    return args;
}

int64_t wholeNumber(const std::string& text, const char* option, int64_t minimum, int64_t maximum)
{
    // At most 18 digits, so the value stays below 10^18 and strtoll cannot overflow.
    bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    long long value = digits ? std::strtoll(text.c_str(), nullptr, 10) : -1;
    if (!digits || value < minimum || value > maximum)
        throw UsageError(std::string(option) + " takes a whole number " + std::to_string(minimum) + ".." +
                         std::to_string(maximum) + ", not \"" + text + "\"");
    return value;
}

} // namespace OrvexTool
