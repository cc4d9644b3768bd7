#pragma once
// Values with units in a track source: times in ms or s, frequencies in Hz or kHz, levels in
// dB, pitch in st (semitones) or ct (cents), written straight after the number (10ms, 2.5kHz,
// -6dB, 7ct). The compiler turns each into the engine's own value by the field's formula,
// evaluated in double precision and rounded once to float; a plain number is the engine's
// value as it is, so every block still dumps as plain numbers and compiles back unchanged.
#include <cstdint>
#include <string>

#include "format/sourcetext.h"

namespace OrvexTool {

// What a value measures, which says the units it takes and their formula (x is the number
// before the unit; 44100 samples a second).
enum class Quantity {
    Plain,          // no unit
    EnvelopeStep,   // level change per sample; a time T is a whole sweep 0..1: 1 / (T x 44100)
    Glide,          // share of the glide left after a sample; T to fall to 0.1 %: 0.001^(1 / (T x 44100))
    Level,          // a gain; dB: 10^(x / 20)
    Decibels,       // dB already; the unit may be written
    Semitones,      // st: x; ct: x / 100
    VoiceCutoff,    // a voice filter's corner f = c x 11025 Hz: f / 11025
    StringCutoff,   // the string's damping term d = tan(pi f / 44100)
    NodeCutoff,     // a tape echo's or distortion's lowpass: (pi f / 44100 - 0.02) / (0.45 pi)
    ShareOfRate,    // a fraction of 44100 Hz: f / 44100
    LfoRate,        // cycles per sample: f / 44100; a period T: 1 / (T x 44100)
    FlutterRate,    // phase step of a period of 2 / rate samples: 2 f / 44100; a period T: 2 / (T x 44100)
    TapeDelay,      // head distance trunc(d x 440999) samples: the float d whose distance is round(T x 44100)
    SampleDelay,    // the distortion's echo floor(delay) + 1 samples back: round(T x 44100) - 1
    Milliseconds,   // ms already; s: x x 1000
};

// What the patch field, envelope part ("attack"..) or node parameter named `name` measures.
Quantity patchFieldQuantity(const std::string& name);
Quantity nodeParameterQuantity(const std::string& nodeWord, const std::string& name);
// What a route's depth to the modulation target `target` measures.
Quantity routeDepthQuantity(const std::string& target);

// A float token of `quantity` as the bits of the engine's value: a plain float (any bits the
// notation names) or a number with one of the quantity's units. Fails naming `name` and the
// units it takes.
uint32_t quantityValue(const SourceText& source, const Line& line, const Token& token, Quantity quantity,
                       const std::string& name);
// True when the token is a value of the quantity (a plain float or one with its units).
bool isQuantityValue(const std::string& text, Quantity quantity);
// A whole number of semitones: a plain whole number, or one with st.
int64_t wholeSemitones(const SourceText& source, const Line& line, const Token& token, const std::string& name);

} // namespace OrvexTool
