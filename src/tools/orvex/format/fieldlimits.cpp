#include "format/fieldlimits.h"

#include <cmath>
#include <cstdio>

#include "format/floattext.h"
#include "liborvex/track/nodedescription.h"
#include "liborvex/track/patchdescription.h"

namespace OrvexTool {

namespace {

std::string limitText(float limit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(limit));
    return text;
}

const char* const nodeOutside = "the node's output becomes NaN or infinite, and stays so in the reverbs and echoes";

} // namespace

// The filter's input gain sqrt(cos(q^0.1 x pi/2) + 0.01) has no real value below 0 and
// above 1.0655 (in either variant's arithmetic, 1.065 is safe).
const FieldLimits resonanceLimits{0.0f, 1.065f, "the filter runs, so its input gain and the voice's output become NaN"};

// Below 2^-24 a release step no longer moves a level near 1 (0 and negative steps never
// lower it at all).
const FieldLimits releaseLimits{5.96046448e-8f, Orvex::anyValue,
                                "the envelope's level stays where the gate left it, and it drives the amplitude, "
                                "so the voice never ends"};

const FieldLimits* patchFieldLimits(int offset)
{
    static const FieldLimits anyFinite{-Orvex::anyValue, Orvex::anyValue, ""};
    for (const Orvex::PatchFieldDescription& field : Orvex::patchFieldDescriptions)
        if (field.checkedFinite && offset == static_cast<int>(field.offset))
            return &anyFinite;
    return nullptr;
}

FieldLimits nodeParameterLimits(const NodeKind& kind, int p)
{
    return {kind.lowest[static_cast<size_t>(p)], kind.highest[static_cast<size_t>(p)], nodeOutside};
}

std::string limitWarning(const std::string& name, uint32_t bits, const FieldLimits& limits)
{
    float value = bitsFloat(bits);
    if (!std::isfinite(value))
        return name + " " + floatText(bits) + " is not finite; the player refuses a track that holds it";
    if (value >= limits.lowest && value <= limits.highest)
        return "";
    std::string range;
    if (limits.lowest == -Orvex::anyValue)
        range = "above " + limitText(limits.highest);
    else if (limits.highest == Orvex::anyValue)
        range = "below " + limitText(limits.lowest);
    else
        range = "outside " + limitText(limits.lowest) + ".." + limitText(limits.highest);
    return name + " " + floatText(bits) + " is " + range + ": " + limits.outside;
}

void warnOutsideLimits(const SourceText& source, const Line& line, const Token& token, const std::string& name,
                       uint32_t bits, const FieldLimits& limits)
{
    std::string warning = limitWarning(name, bits, limits);
    if (!warning.empty())
        source.warn(line, token, warning);
}

} // namespace OrvexTool
