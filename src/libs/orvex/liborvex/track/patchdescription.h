#pragma once
// The one description of the patch record: every byte range of PatchRecord, in record
// order, with the name track sources give it, how it is written, its construction value,
// whether the loader refuses a value that is not finite, and the patch controller that sets
// it. The record's construction values, the loader's checks, the patch controllers of the
// parameter table (entries 0..35) and the orvex tool's patch fields and controller names
// are all read from this table.
#include <stddef.h>

#include "liborvex/track/patch.h"

ORVEX_BEGIN

// How a field is held and written: a 32-bit integer, a float, a one-byte flag, an integer
// whose codes have names (the names are next to the codes: oscillator.h, lfo.h,
// voicefilter.h), or padding bytes.
enum class PatchFieldKind : unsigned char {
    Int,
    Float,
    Flag,
    OscWaveform,
    LfoWaveform,
    FilterMode,
    FilterOutput,
    Padding,
};

// The parameter table entry that sets a field on every instrument channel, and how a
// controller value maps onto it (see ParameterDestination). An integer field takes the
// value truncated.
struct PatchFieldController {
    int index = -1; // -1: no controller sets the field
    float minimum = 0.0f;
    float maximum = 0.0f;
    int curve = 0;
};

struct PatchFieldDescription {
    const char* name; // as track sources write it; "envelopes" for each of the 16 envelope values
    size_t offset;
    PatchFieldKind kind;
    float defaultValue; // the construction value; a whole number for the integer kinds
    bool checkedFinite; // the loader refuses a value that is not finite
    PatchFieldController controller;
    int envelopeSet;   // 1..4 for an envelope value, else 0
    const char* stage; // its stage ("attack" ..), else null
    int size;          // bytes
};

constexpr int patchFieldSize(PatchFieldKind kind) { return kind == PatchFieldKind::Flag ? 1 : 4; }

// A field the engine reads; its floats must be finite.
constexpr PatchFieldDescription patchField(const char* name, size_t offset, PatchFieldKind kind, float value,
                                           PatchFieldController controller = {})
{
    return {name, offset, kind, value, kind == PatchFieldKind::Float, controller, 0, nullptr, patchFieldSize(kind)};
}

// A field the engine carries and never reads.
constexpr PatchFieldDescription reservedField(const char* name, size_t offset, PatchFieldKind kind, float value)
{
    return {name, offset, kind, value, false, {}, 0, nullptr, patchFieldSize(kind)};
}

constexpr PatchFieldDescription paddingField(size_t offset, int size)
{
    return {"padding", offset, PatchFieldKind::Padding, 0.0f, false, {}, 0, nullptr, size};
}

// The four values of an envelope set in stage order: the construction value, the controller
// of set 1's value and the step to the next set's (the sustains are controllers 16..19; the
// attack, decay and release of set k are 20 + 3 (k - 1) onward), and the curve: attack, decay
// and release are per-sample steps (curve 1).
struct EnvelopeStageDescription {
    float defaultValue;
    int firstController;
    int controllerStep;
    int curve;
};
constexpr EnvelopeStageDescription envelopeStageDescriptions[envelopeStageCount] = {
    {0.00001f, 20, 3, 1}, {0.00001f, 21, 3, 1}, {0.7f, 16, 1, 0}, {0.00001f, 22, 3, 1}};

// Value n of the envelopes array: set n / 4 + 1, stage n % 4.
constexpr PatchFieldDescription envelopeField(int n)
{
    const int set = n / envelopeStageCount + 1;
    const EnvelopeStageDescription& stage = envelopeStageDescriptions[n % envelopeStageCount];
    const PatchFieldController controller{stage.firstController + stage.controllerStep * (set - 1), 0.0f, 1.0f,
                                          stage.curve};
    return {"envelopes",
            offsetof(PatchRecord, envelopes) + sizeof(float) * static_cast<size_t>(n),
            PatchFieldKind::Float,
            stage.defaultValue,
            true,
            controller,
            set,
            envelopeStageNames[n % envelopeStageCount],
            4};
}

// The LFO rates are cycles per sample (curve 2); the bounds are the nearest floats.
inline constexpr PatchFieldDescription patchFieldDescriptions[] = {
    patchField("osc1Waveform", offsetof(PatchRecord, osc1Waveform), PatchFieldKind::OscWaveform, 3),
    patchField("osc2Waveform", offsetof(PatchRecord, osc2Waveform), PatchFieldKind::OscWaveform, 0),
    patchField("osc3Waveform", offsetof(PatchRecord, osc3Waveform), PatchFieldKind::OscWaveform, 0),
    patchField("osc1Transpose", offsetof(PatchRecord, osc1Transpose), PatchFieldKind::Int, 0, {0, -24.0f, 24.0f}),
    patchField("osc2Transpose", offsetof(PatchRecord, osc2Transpose), PatchFieldKind::Int, 0, {2, -24.0f, 24.0f}),
    patchField("osc3Transpose", offsetof(PatchRecord, osc3Transpose), PatchFieldKind::Int, 0, {4, -24.0f, 24.0f}),
    patchField("osc1Detune", offsetof(PatchRecord, osc1Detune), PatchFieldKind::Float, 0.0f, {1, -1.0f, 1.0f}),
    patchField("osc2Detune", offsetof(PatchRecord, osc2Detune), PatchFieldKind::Float, 0.0f, {3, -1.0f, 1.0f}),
    patchField("osc3Detune", offsetof(PatchRecord, osc3Detune), PatchFieldKind::Float, 0.0f, {5, -1.0f, 1.0f}),
    patchField("osc1Shape", offsetof(PatchRecord, osc1Shape), PatchFieldKind::Float, 0.0f, {9, -1.0f, 1.0f}),
    patchField("osc2Shape", offsetof(PatchRecord, osc2Shape), PatchFieldKind::Float, 0.0f, {10, -1.0f, 1.0f}),
    patchField("osc3Shape", offsetof(PatchRecord, osc3Shape), PatchFieldKind::Float, 0.0f, {11, -1.0f, 1.0f}),
    patchField("osc1Level", offsetof(PatchRecord, osc1Level), PatchFieldKind::Float, 1.0f, {6, 0.0f, 1.0f}),
    patchField("osc2Level", offsetof(PatchRecord, osc2Level), PatchFieldKind::Float, 0.0f, {7, 0.0f, 1.0f}),
    patchField("osc3Level", offsetof(PatchRecord, osc3Level), PatchFieldKind::Float, 0.0f, {8, 0.0f, 1.0f}),
    patchField("stringCutoff", offsetof(PatchRecord, stringCutoff), PatchFieldKind::Float, 0.5f),
    reservedField("reserved1", offsetof(PatchRecord, reserved1), PatchFieldKind::Float, 0.0f),
    reservedField("reserved2", offsetof(PatchRecord, reserved2), PatchFieldKind::Int, 10),
    patchField("stringFilterMix", offsetof(PatchRecord, stringFilterMix), PatchFieldKind::Float, 1.0f),
    patchField("stringLevel", offsetof(PatchRecord, stringLevel), PatchFieldKind::Float, 0.0f),
    patchField("oscStringBalance", offsetof(PatchRecord, oscStringBalance), PatchFieldKind::Float, 0.0f),
    patchField("osc2Sync", offsetof(PatchRecord, osc2Sync), PatchFieldKind::Flag, 0),
    paddingField(offsetof(PatchRecord, padding1), sizeof(PatchRecord::padding1)),
    patchField("lfo1Rate", offsetof(PatchRecord, lfo1Rate), PatchFieldKind::Float, 0.0001f, {32, 0.0f, 1.0f, 2}),
    patchField("lfo2Rate", offsetof(PatchRecord, lfo2Rate), PatchFieldKind::Float, 0.0001f, {33, 0.0f, 1.0f, 2}),
    patchField("lfo1Waveform", offsetof(PatchRecord, lfo1Waveform), PatchFieldKind::LfoWaveform, 0),
    patchField("lfo2Waveform", offsetof(PatchRecord, lfo2Waveform), PatchFieldKind::LfoWaveform, 0),
    patchField("lfo1PerVoice", offsetof(PatchRecord, lfo1PerVoice), PatchFieldKind::Flag, 0),
    patchField("lfo2PerVoice", offsetof(PatchRecord, lfo2PerVoice), PatchFieldKind::Flag, 0),
    paddingField(offsetof(PatchRecord, padding2), sizeof(PatchRecord::padding2)),
    envelopeField(0),  envelopeField(1),  envelopeField(2),  envelopeField(3),  envelopeField(4),  envelopeField(5),
    envelopeField(6),  envelopeField(7),  envelopeField(8),  envelopeField(9),  envelopeField(10), envelopeField(11),
    envelopeField(12), envelopeField(13), envelopeField(14), envelopeField(15),
    patchField("filterMode", offsetof(PatchRecord, filterMode), PatchFieldKind::FilterMode, 0),
    patchField("filter1Output", offsetof(PatchRecord, filter1Output), PatchFieldKind::FilterOutput, 0),
    patchField("filter1Cutoff", offsetof(PatchRecord, filter1Cutoff), PatchFieldKind::Float, 0.35f,
               {12, 0.002f, 0.35f}),
    patchField("filter1Resonance", offsetof(PatchRecord, filter1Resonance), PatchFieldKind::Float, 1.0f,
               {13, 0.0f, 0.9f}),
    patchField("filter2Output", offsetof(PatchRecord, filter2Output), PatchFieldKind::FilterOutput, 0),
    patchField("filter2Cutoff", offsetof(PatchRecord, filter2Cutoff), PatchFieldKind::Float, 0.35f,
               {14, 0.002f, 0.35f}),
    patchField("filter2Resonance", offsetof(PatchRecord, filter2Resonance), PatchFieldKind::Float, 1.0f,
               {15, 0.0f, 0.9f}),
    patchField("filter1Mix", offsetof(PatchRecord, filter1Mix), PatchFieldKind::Float, 1.0f),
    patchField("filter2Mix", offsetof(PatchRecord, filter2Mix), PatchFieldKind::Float, 1.0f),
    patchField("filter2FollowsFilter1", offsetof(PatchRecord, filter2FollowsFilter1), PatchFieldKind::Flag, 0),
    patchField("voiceDistortion", offsetof(PatchRecord, voiceDistortion), PatchFieldKind::Flag, 0),
    paddingField(offsetof(PatchRecord, padding3), sizeof(PatchRecord::padding3)),
    patchField("voiceDistortionDrive", offsetof(PatchRecord, voiceDistortionDrive), PatchFieldKind::Float, 0.0f,
               {34, 0.0f, 1.0f}),
    patchField("voiceDistortionClipSpeed", offsetof(PatchRecord, voiceDistortionClipSpeed), PatchFieldKind::Float,
               0.0f, {35, 0.0f, 1.0f}),
    patchField("mono", offsetof(PatchRecord, mono), PatchFieldKind::Flag, 0),
    paddingField(offsetof(PatchRecord, padding4), sizeof(PatchRecord::padding4)),
    patchField("glideFactor", offsetof(PatchRecord, glideFactor), PatchFieldKind::Float, 0.9f),
};

constexpr int countPatchControllers()
{
    int count = 0;
    for (const PatchFieldDescription& field : patchFieldDescriptions)
        count += field.controller.index >= 0;
    return count;
}

// The patch controllers are the table's first entries, 0..patchControllerCount-1.
constexpr int patchControllerCount = countPatchControllers();

// What the engine reads of the description while it plays, worked out from it at compile time
// so that a program carries only these small tables (the names stay with the loader's checks
// and the tool): the construction values that are not zero, and the patch controllers by
// number.
struct PatchDefault {
    unsigned char offset = 0;
    PatchFieldKind kind = PatchFieldKind::Int;
    float value = 0.0f;
};
struct PatchController {
    unsigned char offset = 0;
    bool integerTarget = false;
    unsigned char curve = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
};

constexpr int countNonZeroDefaults()
{
    int count = 0;
    for (const PatchFieldDescription& field : patchFieldDescriptions)
        count += field.defaultValue != 0.0f;
    return count;
}
constexpr int nonZeroDefaultCount = countNonZeroDefaults();

template <typename Entry, int count>
struct PatchTable {
    Entry entries[count];
};

constexpr PatchTable<PatchDefault, nonZeroDefaultCount> tabulateDefaults()
{
    PatchTable<PatchDefault, nonZeroDefaultCount> table{};
    int i = 0;
    for (const PatchFieldDescription& field : patchFieldDescriptions)
        if (field.defaultValue != 0.0f)
            table.entries[i++] = {static_cast<unsigned char>(field.offset), field.kind, field.defaultValue};
    return table;
}

constexpr PatchTable<PatchController, patchControllerCount> tabulateControllers()
{
    PatchTable<PatchController, patchControllerCount> table{};
    for (const PatchFieldDescription& field : patchFieldDescriptions) {
        const PatchFieldController& c = field.controller;
        if (c.index >= 0)
            table.entries[c.index] = {static_cast<unsigned char>(field.offset), field.kind == PatchFieldKind::Int,
                                      static_cast<unsigned char>(c.curve), c.minimum, c.maximum};
    }
    return table;
}

inline constexpr PatchTable<PatchDefault, nonZeroDefaultCount> patchDefaults = tabulateDefaults();
inline constexpr PatchTable<PatchController, patchControllerCount> patchControllers = tabulateControllers();

namespace PatchDescriptionChecks {

// The fields follow one another without gap or overlap and end at the record's end.
constexpr bool coversTheRecord()
{
    size_t next = 0;
    for (const PatchFieldDescription& field : patchFieldDescriptions) {
        if (field.offset != next)
            return false;
        next += static_cast<size_t>(field.size);
    }
    return next == sizeof(PatchRecord);
}

// Every controller number below the count sets exactly one field.
constexpr bool controllersAreNumberedOnce()
{
    for (int n = 0; n < patchControllerCount; n++) {
        int fields = 0;
        for (const PatchFieldDescription& field : patchFieldDescriptions)
            fields += field.controller.index == n;
        if (fields != 1)
            return false;
    }
    return true;
}

static_assert(coversTheRecord(), "the description must cover the patch record field by field");
static_assert(controllersAreNumberedOnce(), "patch controllers must be numbered 0.. without gaps or repeats");
static_assert(patchControllerCount == 36, "the track format has 36 patch controllers");
static_assert(sizeof(PatchRecord) <= 256, "offsets must fit the compact tables");

} // namespace PatchDescriptionChecks

ORVEX_END
