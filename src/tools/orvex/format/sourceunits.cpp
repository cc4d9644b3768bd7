/*
 * Turns a number with a unit into the float bits of the engine's value, and tells which quantity a
 * patch field, node parameter or route depth measures. That quantity steers the rest: it decides
 * which units are accepted, which formula applies and how an error describes the choices. A token
 * that parses as a plain float passes through as it stands; otherwise the unit is split off, the
 * formula runs in double precision and a single cast rounds to float. NaN stands for "no such
 * value" between the formula and the caller that reports it.
 */
#include "format/sourceunits.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "format/didyoumean.h"
#include "format/floattext.h"

namespace OrvexTool {

namespace {

constexpr double sampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr int64_t tapeCells = 440999;          // the tape echo's head distance is trunc(d x 440999)
constexpr int64_t distortionDelayCells = 22100; // the distortion's delay line

enum class UnitKind { Time, Frequency, Decibel, Pitch };

struct Unit {
    const char* text;
    UnitKind kind;
    // Multiplied with the number before the unit, so the formulas in converted see one base unit
    // per kind: 50ct becomes 50 x 0.01 = 0.5 semitones.
    double scale; // to seconds, hertz, decibels or semitones
};
// Longer units first, so that "ms" is not read as "s" and "kHz" not as "Hz".
const Unit units[] = {{"kHz", UnitKind::Frequency, 1000.0}, {"Hz", UnitKind::Frequency, 1.0},
                      {"ms", UnitKind::Time, 0.001},       {"s", UnitKind::Time, 1.0},
                      {"dB", UnitKind::Decibel, 1.0},      {"st", UnitKind::Pitch, 1.0},
                      {"ct", UnitKind::Pitch, 0.01}};

// Decides whether a unit may follow a value of this quantity. A new Quantity needs a case here, in
// expected and in converted; without one here it falls through to false and is treated as having
// no unit.
bool takes(Quantity quantity, UnitKind kind)
{
    switch (quantity) {
    case Quantity::EnvelopeStep:
    case Quantity::Glide:
    case Quantity::TapeDelay:
    case Quantity::SampleDelay:
    case Quantity::Milliseconds:
        return kind == UnitKind::Time;
    case Quantity::Level:
    case Quantity::Decibels:
        return kind == UnitKind::Decibel;
    case Quantity::Semitones:
        return kind == UnitKind::Pitch;
    case Quantity::VoiceCutoff:
    case Quantity::StringCutoff:
    case Quantity::NodeCutoff:
    case Quantity::ShareOfRate:
        return kind == UnitKind::Frequency;
    // A rate may also be given as its period, so both kinds pass; converted looks at the unit's
    // kind again to choose between multiplying and dividing.
    case Quantity::LfoRate:
    case Quantity::FlutterRate:
        return kind == UnitKind::Frequency || kind == UnitKind::Time;
    case Quantity::Plain:
        break;
    }
    return false;
}

// The wording completes both messages of quantityValue, after "takes" and after "it takes", so
// each text has to read as the object of that verb.
const char* expected(Quantity quantity)
{
    switch (quantity) {
    case Quantity::Plain:
        return "a plain number (it has no unit)";
    case Quantity::EnvelopeStep:
        return "a time for the whole sweep 0..1 (10ms, 0.5s) or a level step per sample";
    case Quantity::Glide:
        return "a time to glide to within 0.1 % (50ms, 0.2s) or the factor per sample";
    case Quantity::Level:
        return "a level (0.5) or a gain in dB (-6dB)";
    case Quantity::Decibels:
        return "a gain in decibels (-6 or -6dB)";
    case Quantity::Semitones:
        return "semitones (0.5 or 0.5st) or cents (50ct)";
    case Quantity::VoiceCutoff:
    case Quantity::StringCutoff:
    case Quantity::NodeCutoff:
    case Quantity::ShareOfRate:
        return "a frequency (440Hz, 2.5kHz) or the engine's value";
    case Quantity::LfoRate:
    case Quantity::FlutterRate:
        return "a rate (5Hz), a period (250ms, 2s) or the engine's value";
    case Quantity::TapeDelay:
        return "a delay time up to 10 s (450ms, 1.5s) or a share of the 10 s tape";
    case Quantity::SampleDelay:
        return "a delay time from 1 sample up to 0.5 s (10ms) or a number of samples";
    case Quantity::Milliseconds:
        return "milliseconds (300 or 300ms) or seconds (0.3s)";
    }
    return "";
}

// The float nearest the tape echo's share whose head distance trunc(d x 440999), taken in
// double precision as the echo takes it, is exactly `cells`.
float tapeShare(int64_t cells)
{
    // The nearest float can lie just below the exact quotient, and truncation would then give
    // cells - 1. The two loops step one float at a time until the distance fits. Floats up to 1.0
    // are at most 2^-24 apart, about 0.026 cells, so a step cannot jump over a whole cell.
    float share = static_cast<float>(static_cast<double>(cells) / tapeCells);
    auto distance = [](float d) { return static_cast<int64_t>(static_cast<double>(d) * 440999.0); };
    while (distance(share) < cells)
        share = std::nextafter(share, 2.0f);
    while (distance(share) > cells)
        share = std::nextafter(share, -1.0f);
    return share;
}

// The engine's value of x in the unit; NaN when the quantity has no value there.
double converted(Quantity quantity, const Unit& unit, double x)
{
    const double v = x * unit.scale; // seconds, hertz, decibels or semitones
    switch (quantity) {
    case Quantity::EnvelopeStep:
        // A time of zero or less has no step. 10ms is 441 samples, which gives 1 / 441, about
        // 0.00227 per sample.
        return v > 0 ? 1.0 / (v * sampleRate) : NAN;
    case Quantity::Glide:
        // Multiplying by this factor once per sample leaves 0.001 after the whole time: 50ms is
        // 2205 samples, and 0.001^(1 / 2205) is about 0.99687.
        return v > 0 ? std::pow(0.001, 1.0 / (v * sampleRate)) : NAN;
    case Quantity::Level:
        // 0dB gives 1.0 and -6dB about 0.501. The result is above zero for finite input unless the
        // power underflows, so a unit cannot express a negative level; a plain number can.
        return std::pow(10.0, v / 20.0);
    case Quantity::Decibels:
    case Quantity::Semitones:
        return v;
    case Quantity::VoiceCutoff:
        return v >= 0 ? v / (sampleRate / 4) : NAN;
    case Quantity::StringCutoff:
        // The tangent grows without bound towards half the sample rate and changes sign beyond it,
        // so 22050 Hz and above are refused.
        return v >= 0 && v < sampleRate / 2 ? std::tan(pi * v / sampleRate) : NAN;
    case Quantity::NodeCutoff:
        // The offset makes the value 0 at about 281 Hz (0.02 x 44100 / pi); lower frequencies give
        // negative values, down to about -0.014 at 0 Hz.
        return v >= 0 ? (pi * v / sampleRate - 0.02) / (0.45 * pi) : NAN;
    case Quantity::ShareOfRate:
        return v >= 0 ? v / sampleRate : NAN;
    case Quantity::LfoRate:
    case Quantity::FlutterRate: {
        // The flutter's phase step is twice the cycles per sample: 5Hz gives 10 / 44100 here and 5
        // / 44100 for an LFO.
        const double cycles = quantity == Quantity::FlutterRate ? 2.0 : 1.0;
        if (unit.kind == UnitKind::Frequency)
            return v >= 0 ? cycles * v / sampleRate : NAN;
        // A period divides where a frequency multiplies, so it must be above zero, while 0Hz is a
        // valid rate. For an LFO 250ms gives 1 / 11025, the same as 4Hz.
        return v > 0 ? cycles / (v * sampleRate) : NAN;
    }
    case Quantity::TapeDelay: {
        // Rounding to whole samples comes before the range check, so the check and tapeShare see
        // the same count: 450ms is 19845 cells.
        const double cells = std::round(v * sampleRate);
        return cells >= 1 && cells <= tapeCells ? tapeShare(static_cast<int64_t>(cells)) : NAN;
    }
    case Quantity::SampleDelay: {
        const double cells = std::round(v * sampleRate);
        // One less than the distance, because the echo reads floor(delay) + 1 samples back: 10ms
        // is 441 samples and gives 440. A time that rounds to 0 samples has no value.
        return cells >= 1 && cells <= distortionDelayCells ? cells - 1 : NAN;
    }
    case Quantity::Milliseconds:
        return v * 1000.0;
    case Quantity::Plain:
        break;
    }
    return NAN;
}

// The unit at the end of `text` that the quantity takes, with the number before it.
const Unit* unitOf(const std::string& text, Quantity quantity, double& x)
{
    for (const Unit& unit : units) {
        size_t length = std::strlen(unit.text);
        // The text must be longer than the unit, so a bare "ms" without a number does not match.
        // Units of a kind the quantity does not take are passed over before the spelling is
        // compared.
        if (text.size() <= length || !takes(quantity, unit.kind) ||
            !sameIgnoringCase(text.substr(text.size() - length), unit.text))
            continue;
        std::string number = text.substr(0, text.size() - length);
        uint32_t bits;
        // The number is read in double precision, so that the value is rounded only once.
        if (!parseFloatText(number, bits) || std::isnan(bitsFloat(bits)))
            return nullptr;
        // An infinity is taken from the parsed bits and any other number is read again by strtod
        // at full double precision. Minus infinity in dB then becomes a level of 0. x is written
        // only when a unit is returned.
        x = std::isinf(bitsFloat(bits)) ? static_cast<double>(bitsFloat(bits)) : std::strtod(number.c_str(), nullptr);
        return &unit;
    }
    return nullptr;
}

struct NamedQuantity {
    const char* name;
    Quantity quantity;
};

// Names are compared exactly, including case. An unlisted name is Plain, so its field accepts
// numbers without a unit and nothing fails here.
Quantity lookUp(const NamedQuantity* table, size_t count, const std::string& name)
{
    for (size_t i = 0; i < count; ++i)
        if (name == table[i].name)
            return table[i].quantity;
    return Quantity::Plain;
}

// The envelope parts stand beside the patch fields, so one lookup serves both. A field missing
// from this table still compiles from plain numbers but rejects units.
const NamedQuantity patchQuantities[] = {
    {"osc1Detune", Quantity::Semitones},      {"osc2Detune", Quantity::Semitones},
    {"osc3Detune", Quantity::Semitones},      {"osc1Level", Quantity::Level},
    {"osc2Level", Quantity::Level},           {"osc3Level", Quantity::Level},
    {"stringLevel", Quantity::Level},         {"stringCutoff", Quantity::StringCutoff},
    {"lfo1Rate", Quantity::LfoRate},          {"lfo2Rate", Quantity::LfoRate},
    {"filter1Cutoff", Quantity::VoiceCutoff}, {"filter2Cutoff", Quantity::VoiceCutoff},
    {"filter1Mix", Quantity::Level},          {"filter2Mix", Quantity::Level},
    {"glideFactor", Quantity::Glide},         {"attack", Quantity::EnvelopeStep},
    {"decay", Quantity::EnvelopeStep},        {"release", Quantity::EnvelopeStep},
    {"sustain", Quantity::Level},
};

// Keyed by node word and parameter name together, since a name can recur: "threshold" belongs to
// both the distortion and the compressor.
struct NodeQuantity {
    const char* node;
    const char* name;
    Quantity quantity;
};
const NodeQuantity nodeQuantities[] = {
    {"mix", "drive", Quantity::Level},
    {"mix", "volume", Quantity::Level},
    {"mix", "lowGain", Quantity::Decibels},
    {"mix", "highGain", Quantity::Decibels},
    {"mix", "midGain", Quantity::Decibels},
    {"mix", "midFrequency", Quantity::ShareOfRate},
    {"mix", "midBandwidth", Quantity::ShareOfRate},
    {"mix", "sends", Quantity::Level},
    {"distortion", "clipTarget", Quantity::Level},
    {"distortion", "threshold", Quantity::Level},
    {"distortion", "outputLevel", Quantity::Level},
    {"distortion", "delay", Quantity::SampleDelay},
    {"distortion", "filterCutoff", Quantity::NodeCutoff},
    {"tapeecho", "delayTime", Quantity::TapeDelay},
    {"tapeecho", "flutterRate", Quantity::FlutterRate},
    {"tapeecho", "filterCutoff", Quantity::NodeCutoff},
    {"compressor", "threshold", Quantity::Level},
    {"compressor", "rmsTime", Quantity::Milliseconds},
    {"compressor", "attackTime", Quantity::Milliseconds},
    {"compressor", "releaseTime", Quantity::Milliseconds},
};

} // namespace

Quantity patchFieldQuantity(const std::string& name)
{
    return lookUp(patchQuantities, sizeof patchQuantities / sizeof patchQuantities[0], name);
}

Quantity nodeParameterQuantity(const std::string& nodeWord, const std::string& name)
{
    for (const NodeQuantity& entry : nodeQuantities)
        if (nodeWord == entry.node && name == entry.name)
            return entry.quantity;
    return Quantity::Plain;
}

// Goes by the ending of the target's name, and only when something stands before that ending. A
// new target whose name ends in Pitch or Cutoff therefore takes semitones or hertz without a
// change here.
Quantity routeDepthQuantity(const std::string& target)
{
    if (target.size() > 5 && target.compare(target.size() - 5, 5, "Pitch") == 0)
        return Quantity::Semitones;
    if (target.size() > 6 && target.compare(target.size() - 6, 6, "Cutoff") == 0)
        return Quantity::VoiceCutoff;
    return Quantity::Plain;
}

// Tests the notation, not the range: "20s" is a value of TapeDelay here, yet quantityValue refuses
// it because 882000 cells exceed the tape.
bool isQuantityValue(const std::string& text, Quantity quantity)
{
    uint32_t bits;
    double x;
    return parseFloatText(text, bits) || unitOf(text, quantity, x);
}

uint32_t quantityValue(const SourceText& source, const Line& line, const Token& token, Quantity quantity,
                       const std::string& name)
{
    uint32_t bits;
    // A plain float is tried first and its bits are returned without conversion or range check,
    // which keeps the bits of dumped values.
    if (parseFloatText(token.text, bits))
        return bits;
    double x;
    const Unit* unit = unitOf(token.text, quantity, x);
    if (!unit)
        source.fail(line, token, name + " takes " + expected(quantity) + ", not \"" + token.text + "\"");
    const double value = converted(quantity, *unit, x);
    // Written as a negated comparison so that NaN fails too, as every comparison with NaN is
    // false. It also stops results too large for a float: 800dB would be a gain of 10^40.
    if (!(std::fabs(value) <= FLT_MAX))
        source.fail(line, token, name + " " + token.text + " has no value in the engine: it takes " +
                                     expected(quantity));
    return floatBits(static_cast<float>(value));
}

int64_t wholeSemitones(const SourceText& source, const Line& line, const Token& token, const std::string& name)
{
    const std::string& t = token.text;
    // The suffix is cut off and the rest read as an integer at the token's own column, so an error
    // still points to where the value starts: "12st" is read as "12". Fractions and cents are not
    // converted here.
    if (t.size() > 2 && sameIgnoringCase(t.substr(t.size() - 2), "st"))
        return source.integer(line, Token{t.substr(0, t.size() - 2), token.column}, INT32_MIN, INT32_MAX,
                              (name + " (whole semitones)").c_str());
    return source.integer(line, token, INT32_MIN, INT32_MAX, "a whole number");
}

} // namespace OrvexTool
