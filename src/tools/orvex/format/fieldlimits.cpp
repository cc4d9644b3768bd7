/*
 * Builds the warnings for float values that a track can hold but that play badly or not at all. A
 * caller takes the limits of a field from patchFieldLimits(), nodeParameterLimits() or one of the
 * two constants, and passes them with the raw bits to warnOutsideLimits(). limitWarning() then
 * tests for finiteness, for the hard limits and last for the narrower useful range, which it finds
 * by the field's name, and the first test that fails supplies the text.
 */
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
    // %g keeps six significant digits, so the lowest release step reads 5.96046e-08 in a message;
    // this text is for reading, not for an exact round trip.
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(limit));
    return text;
}

const char* const nodeOutside = "the node's output becomes NaN or infinite, and stays so in the reverbs and echoes";

// Values that play, but beyond what they are for: a likely slip of the pen (a cutoff in Hz
// where a fraction is meant, a level in percent).
struct UsefulRange {
    const char* name;
    float lowest;
    float highest;
    const char* outside;
};
// Entries are found by exact name, so a field renamed elsewhere silently loses its useful range
// unless it is renamed here too. Both ends of a range count as inside.
const UsefulRange usefulRanges[] = {
    {"pan", -1.0f, 1.0f, "beyond +-1 the far side's gain turns negative, so that side plays inverted"},
    {"oscStringBalance", -1.0f, 1.0f, "beyond +-1 the oscillators' or the string's gain turns negative (inverted)"},
    {"osc1Level", 0.0f, 2.0f, "a level above 2 is louder than any mix needs, a negative one inverts the sound"},
    {"osc2Level", 0.0f, 2.0f, "a level above 2 is louder than any mix needs, a negative one inverts the sound"},
    {"osc3Level", 0.0f, 2.0f, "a level above 2 is louder than any mix needs, a negative one inverts the sound"},
    {"stringLevel", 0.0f, 2.0f, "a level above 2 is louder than any mix needs; 0 and below switch the string off"},
    {"volume", 0.0f, 4.0f, "a volume above 4 (+12 dB) clips nearly anything, a negative one inverts the channel"},
    {"sends", 0.0f, 2.0f, "a send above 2 gives the bus far more than the channel's own level, a negative one "
                          "inverts it"},
    {"sustain", 0.0f, 1.0f, "an envelope's level runs 0..1; outside, the sustain is never reached the way it reads"},
    {"filter1Cutoff", 0.002f, 0.5f, "the filter clamps cutoff plus routes to 0.002..0.5 (22 Hz to 5.5 kHz), so "
                                    "unless a route brings it back it sits at the end of that range"},
    {"filter2Cutoff", 0.002f, 0.5f, "the filter clamps cutoff plus routes to 0.002..0.5 (22 Hz to 5.5 kHz), so "
                                    "unless a route brings it back it sits at the end of that range"},
    {"midFrequency", 0.0f, 0.5f, "the band's centre is a fraction of 44,100 Hz, and above 0.5 it lies beyond "
                                 "the highest frequency a track holds"},
};

const UsefulRange* usefulRange(const std::string& name)
{
    // Envelope parts are named "envelopes N PART".
    std::string field = name.compare(0, 10, "envelopes ") == 0 ? name.substr(name.rfind(' ') + 1) : name;
    // For "envelopes 2 sustain" the name compared is "sustain", so one entry serves the envelopes
    // whatever their number.
    for (const UsefulRange& range : usefulRanges)
        if (field == range.name)
            return &range;
    return nullptr;
}

std::string rangeText(float lowest, float highest)
{
    // An end at anyValue means there is no bound on that side, so the value can only have crossed
    // the other one: releaseLimits gives "below 5.96046e-08", resonanceLimits "outside 0..1.065".
    if (lowest == -Orvex::anyValue)
        return "above " + limitText(highest);
    if (highest == Orvex::anyValue)
        return "below " + limitText(lowest);
    return "outside " + limitText(lowest) + ".." + limitText(highest);
}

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
    // With anyValue at both ends the limits themselves add no bound, which leaves the finiteness
    // test and the useful range to limitWarning(). The object is static because its address is
    // handed out.
    static const FieldLimits anyFinite{-Orvex::anyValue, Orvex::anyValue, ""};
    for (const Orvex::PatchFieldDescription& field : Orvex::patchFieldDescriptions)
        if (field.checkedFinite && offset == static_cast<int>(field.offset))
            return &anyFinite;
    // Null also covers an offset at which no described field starts, so the result has to be
    // tested before it is dereferenced.
    return nullptr;
}

FieldLimits nodeParameterLimits(const NodeKind& kind, int p)
{
    // p is not checked here: it must be a valid index into the kind's lowest and highest arrays.
    return {kind.lowest[static_cast<size_t>(p)], kind.highest[static_cast<size_t>(p)], nodeOutside};
}

std::string limitWarning(const std::string& name, uint32_t bits, const FieldLimits& limits)
{
    float value = bitsFloat(bits);
    // This test has to come first: a NaN compares false with both bounds and would pass the range
    // tests below without a warning.
    if (!std::isfinite(value))
        return name + " " + floatText(bits) + " is not finite; the player refuses a track that holds it";
    if (value < limits.lowest || value > limits.highest)
        return name + " " + floatText(bits) + " is " + rangeText(limits.lowest, limits.highest) + ": " + limits.outside;
    // Reached only by values within the hard limits. A pan of 1.5, for example, gives "pan 1.5 is
    // outside -1..1, its useful range: " and then the reason from the table.
    const UsefulRange* useful = usefulRange(name);
    if (useful && (value < useful->lowest || value > useful->highest))
        return name + " " + floatText(bits) + " is " + rangeText(useful->lowest, useful->highest) +
               ", its useful range: " + useful->outside;
    return "";
}

void warnOutsideLimits(const SourceText& source, const Line& line, const Token& token, const std::string& name,
                       uint32_t bits, const FieldLimits& limits)
{
    std::string warning = limitWarning(name, bits, limits);
    if (!warning.empty())
        source.warn(line, token, warning);
}

} // namespace OrvexTool
