#pragma once
// Values of record floats that the engine is known not to survive: finite values outside a
// field's limits make the output NaN or infinite for good, or keep voices sounding for ever.
// The limits of node parameters are the engine's node descriptions; those of patch fields
// are here. `orvex compile` warns about such values, naming the line.
#include <cstdint>
#include <string>

#include "format/sourcetext.h"
#include "format/trackfields.h"

namespace OrvexTool {

struct FieldLimits {
    float lowest;
    float highest;
    const char* outside; // what a finite value outside the limits does
};

// The limits of the patch float at `offset` of the record, finite values; null for a float
// the engine never reads (the reserved one). Two kinds of field break playback only as the
// rest of the patch uses them: those have the limits below.
const FieldLimits* patchFieldLimits(int offset);
// Outside these a filter resonance gives the filter no input gain: it breaks a filter that runs.
extern const FieldLimits resonanceLimits;
// Below these limits a release step never brings an envelope's level down from where the
// gate left it: a voice whose Amplitude list takes that envelope never ends.
extern const FieldLimits releaseLimits;
// The limits of parameter p of a node kind.
FieldLimits nodeParameterLimits(const NodeKind& kind, int p);

// The warning for the value `bits` of a field named `name`, or "" when there is nothing to
// say: a value that is not finite (the player refuses the track), one outside the limits, or
// one that plays but lies outside the field's useful range (pan and balance -1..1, the levels
// of oscillators, string and sends 0..2, volume 0..4, sustain 0..1, the voice filters' cutoffs
// 0.002..0.5, the mix band's midFrequency 0..0.5).
std::string limitWarning(const std::string& name, uint32_t bits, const FieldLimits& limits);
// Adds that warning, if any, to the source's warnings at `token`.
void warnOutsideLimits(const SourceText& source, const Line& line, const Token& token, const std::string& name,
                       uint32_t bits, const FieldLimits& limits);

} // namespace OrvexTool
