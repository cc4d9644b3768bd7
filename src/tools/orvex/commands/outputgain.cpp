#include "commands/outputgain.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "format/didyoumean.h"

namespace OrvexTool {

namespace {

constexpr double decibelLimit = 200.0; // beyond this a float render is all zeros or all infinity

// A number of decibels, then exactly one of the units (any case); false otherwise.
bool decibelsWithUnit(const std::string& text, const std::vector<const char*>& units, double& decibels,
                      const char*& unit)
{
    const char* start = text.c_str();
    char* end = nullptr;
    decibels = std::strtod(start, &end);
    if (end == start || !std::isfinite(decibels) || std::fabs(decibels) > decibelLimit)
        return false;
    for (const char* candidate : units)
        if (sameIgnoringCase(end, candidate)) {
            unit = candidate;
            return true;
        }
    return false;
}

} // namespace

LevelChange levelChange(const Arguments& args)
{
    LevelChange change;
    if (args.given("--gain") && args.given("--normalize"))
        throw UsageError("give --gain or --normalize, not both");
    const char* unit = nullptr;
    if (args.given("--gain")) {
        if (!decibelsWithUnit(args.value("--gain"), {"", "dB"}, change.decibels, unit))
            throw UsageError("--gain takes decibels from -200 to 200 (as in -3 or 2.5dB), not \"" +
                             args.value("--gain") + "\"");
        change.kind = LevelChange::Gain;
    } else if (args.given("--normalize")) {
        if (!decibelsWithUnit(args.value("--normalize"), {"dBFS", "LUFS"}, change.decibels, unit))
            throw UsageError("--normalize takes a peak in dBFS (as in -1dBFS) or a loudness in LUFS (as in "
                             "-14LUFS), not \"" +
                             args.value("--normalize") + "\"");
        change.kind = std::string(unit) == "LUFS" ? LevelChange::Loudness : LevelChange::Peak;
    }
    return change;
}

float decibelFactor(double decibels) { return static_cast<float>(std::pow(10.0, decibels / 20.0)); }

float normalizingFactor(const LevelChange& change, double measured)
{
    double factor = change.kind == LevelChange::Peak ? std::pow(10.0, change.decibels / 20.0) / measured
                                                     : std::pow(10.0, (change.decibels - measured) / 20.0);
    // A peak of 0 (or one so small that no float gain reaches the target) and a loudness of
    // -infinity are silence.
    return factor > 0 && factor <= FLT_MAX ? static_cast<float>(factor) : 0.0f;
}

std::string factorText(float factor)
{
    char text[48];
    std::snprintf(text, sizeof text, "%+.2f dB", 20.0 * std::log10(static_cast<double>(factor)));
    return text;
}

} // namespace OrvexTool
