#pragma once
// orvex render --gain DB and --normalize TARGET: one factor that every float of the render is
// multiplied by (in single precision) before it is written, in either format. --normalize
// measures the render first, its peak (dBFS) or its integrated loudness (LUFS), and takes
// the factor that brings that figure to the target.
#include <string>

#include "commands/arguments.h"

namespace OrvexTool {

struct LevelChange {
    enum Kind { None, Gain, Peak, Loudness } kind = None;
    double decibels = 0; // the gain, or the target peak in dBFS or loudness in LUFS
};

// From --gain and --normalize; throws UsageError.
LevelChange levelChange(const Arguments& args);

// 10^(dB / 20), rounded to float.
float decibelFactor(double decibels);

// The factor that brings a measured peak (a magnitude) or loudness (LUFS) to the target of a
// Peak or Loudness change; 0 when the render is silent (or so nearly that no float gain
// reaches the target), so there is nothing to bring.
float normalizingFactor(const LevelChange& change, double measured);

// " (+3.52 dB)"-style text of a factor: its gain in dB.
std::string factorText(float factor);

} // namespace OrvexTool
