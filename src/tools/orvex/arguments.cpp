#include "arguments.h"

#include <cstdlib>

namespace OrvexTool {

Arguments parseArguments(int argc, char** argv, bool renderOptions)
{
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                throw UsageError(a + " needs a value");
            if (!into.empty())
                throw UsageError(a + " is given twice");
            into = argv[++i];
            if (into.empty())
                throw UsageError(a + " needs a value");
        };
        if (a == "-o")
            value(args.output);
        else if (renderOptions && a == "--frames")
            value(args.frames);
        else if (renderOptions && a == "--seconds")
            value(args.seconds);
        else if (renderOptions && a == "--block")
            value(args.block);
        else if (renderOptions && a == "--format")
            value(args.format);
        else if (renderOptions && a == "--mini")
            args.mini = true;
        else if (renderOptions && a == "--quiet")
            args.quiet = true;
        else if (renderOptions && a == "--stats")
            args.stats = true;
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError("unknown option " + a);
        else
            args.operands.push_back(a);
    }
    return args;
}

int64_t wholeNumber(const std::string& text, const char* option, int64_t minimum, int64_t maximum)
{
    bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    long long value = digits ? std::strtoll(text.c_str(), nullptr, 10) : -1;
    if (!digits || value < minimum || value > maximum)
        throw UsageError(std::string(option) + " takes a whole number " + std::to_string(minimum) + ".." +
                         std::to_string(maximum) + ", not \"" + text + "\"");
    return value;
}

} // namespace OrvexTool
