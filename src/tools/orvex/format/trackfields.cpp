#include "format/trackfields.h"

#include <cstring>

#include "liborvex/effects/channelmix.h"
#include "liborvex/effects/effectcompressor.h"
#include "liborvex/effects/effectdecimator.h"
#include "liborvex/effects/effectdistortion.h"
#include "liborvex/effects/effectreverb.h"
#include "liborvex/effects/effecttapeecho.h"

namespace OrvexTool {

const PatchField patchFields[] = {
    {"osc1Waveform", 0, FieldKind::OscWaveform, 0, 3},
    {"osc2Waveform", 4, FieldKind::OscWaveform, 0, 0},
    {"osc3Waveform", 8, FieldKind::OscWaveform, 0, 0},
    {"osc1Transpose", 12, FieldKind::Int, 0, 0},
    {"osc2Transpose", 16, FieldKind::Int, 0, 0},
    {"osc3Transpose", 20, FieldKind::Int, 0, 0},
    {"osc1Detune", 24, FieldKind::Float, 0.0f, 0},
    {"osc2Detune", 28, FieldKind::Float, 0.0f, 0},
    {"osc3Detune", 32, FieldKind::Float, 0.0f, 0},
    {"osc1Shape", 36, FieldKind::Float, 0.0f, 0},
    {"osc2Shape", 40, FieldKind::Float, 0.0f, 0},
    {"osc3Shape", 44, FieldKind::Float, 0.0f, 0},
    {"osc1Level", 48, FieldKind::Float, 1.0f, 0},
    {"osc2Level", 52, FieldKind::Float, 0.0f, 0},
    {"osc3Level", 56, FieldKind::Float, 0.0f, 0},
    {"stringCutoff", 60, FieldKind::Float, 0.5f, 0},
    {"reserved1", 64, FieldKind::Float, 0.0f, 0},
    {"reserved2", 68, FieldKind::Int, 0, 10},
    {"stringFilterMix", 72, FieldKind::Float, 1.0f, 0},
    {"stringLevel", 76, FieldKind::Float, 0.0f, 0},
    {"oscStringBalance", 80, FieldKind::Float, 0.0f, 0},
    {"osc2Sync", 84, FieldKind::Flag, 0, 0},
    {"lfo1Rate", 88, FieldKind::Float, 0.0001f, 0},
    {"lfo2Rate", 92, FieldKind::Float, 0.0001f, 0},
    {"lfo1Waveform", 96, FieldKind::LfoWaveform, 0, 0},
    {"lfo2Waveform", 100, FieldKind::LfoWaveform, 0, 0},
    {"lfo1PerVoice", 104, FieldKind::Flag, 0, 0},
    {"lfo2PerVoice", 105, FieldKind::Flag, 0, 0},
    {"filterMode", 172, FieldKind::FilterMode, 0, 0},
    {"filter1Output", 176, FieldKind::FilterOutput, 0, 0},
    {"filter1Cutoff", 180, FieldKind::Float, 0.35f, 0},
    {"filter1Resonance", 184, FieldKind::Float, 1.0f, 0},
    {"filter2Output", 188, FieldKind::FilterOutput, 0, 0},
    {"filter2Cutoff", 192, FieldKind::Float, 0.35f, 0},
    {"filter2Resonance", 196, FieldKind::Float, 1.0f, 0},
    {"filter1Mix", 200, FieldKind::Float, 1.0f, 0},
    {"filter2Mix", 204, FieldKind::Float, 1.0f, 0},
    {"filter2FollowsFilter1", 208, FieldKind::Flag, 0, 0},
    {"voiceDistortion", 209, FieldKind::Flag, 0, 0},
    {"voiceDistortionDrive", 212, FieldKind::Float, 0.0f, 0},
    {"voiceDistortionClipSpeed", 216, FieldKind::Float, 0.0f, 0},
    {"mono", 220, FieldKind::Flag, 0, 0},
    {"glideFactor", 224, FieldKind::Float, 0.9f, 0},
};
const int patchFieldCount = sizeof patchFields / sizeof patchFields[0];

const PatchField* findPatchField(const char* name)
{
    for (const PatchField& field : patchFields)
        if (std::strcmp(field.name, name) == 0)
            return &field;
    return nullptr;
}

const char* const envelopePartNames[4] = {"attack", "decay", "sustain", "release"};
const float envelopePartDefaults[4] = {0.00001f, 0.00001f, 0.7f, 0.00001f};

const PaddingRange paddingRanges[4] = {{85, 3}, {106, 2}, {210, 2}, {221, 3}};

namespace {
const char* const oscWaveformNames[] = {"silent", "sine", "square", "saw", "triangle", "noise", "threelevel"};
const char* const lfoWaveformNames[] = {"parabola", "square",     "threelevel",  "fallingsaw",
                                        "triangle", "samplehold", "smoothrandom"};
const char* const filterModeNames[] = {"none", "single", "serial", "parallel"};
const char* const filterOutputNames[] = {"low", "band", "high", "lowminushigh", "notch"};

struct NameList {
    const char* const* names;
    int count;
};
NameList namesOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::OscWaveform:
        return {oscWaveformNames, 7};
    case FieldKind::LfoWaveform:
        return {lfoWaveformNames, 7};
    case FieldKind::FilterMode:
        return {filterModeNames, 4};
    case FieldKind::FilterOutput:
        return {filterOutputNames, 5};
    default:
        return {nullptr, 0};
    }
}
} // namespace

const char* kindValueName(FieldKind kind, int value)
{
    NameList list = namesOf(kind);
    return value >= 0 && value < list.count ? list.names[value] : nullptr;
}

bool kindValueFromName(FieldKind kind, const char* name, int& value)
{
    NameList list = namesOf(kind);
    for (int i = 0; i < list.count; ++i)
        if (std::strcmp(list.names[i], name) == 0) {
            value = i;
            return true;
        }
    return false;
}

void defaultPatchRecord(unsigned char* record)
{
    std::memset(record, 0, patchRecordSize);
    for (const PatchField& field : patchFields) {
        if (field.kind == FieldKind::Flag)
            record[field.offset] = static_cast<unsigned char>(field.defaultInt);
        else if (field.kind == FieldKind::Float)
            std::memcpy(record + field.offset, &field.defaultFloat, 4);
        else
            std::memcpy(record + field.offset, &field.defaultInt, 4);
    }
    for (int set = 1; set <= envelopeSetCount; ++set)
        for (int part = 0; part < 4; ++part)
            std::memcpy(record + envelopeOffset(set, part), &envelopePartDefaults[part], 4);
}

namespace {
const char* const sourceNames[9] = {"Envelope1", "Envelope2", "Envelope3", "Envelope4", "Lfo1",
                                    "Lfo2",      "Osc1",      "Osc2",      "Osc3"};
}

const char* modulationSourceName(uint32_t code)
{
    for (int bit = 0; bit < 9; ++bit)
        if (code == (1u << bit))
            return sourceNames[bit];
    return nullptr;
}

bool modulationSourceFromName(const char* name, uint32_t& code)
{
    for (int bit = 0; bit < 9; ++bit)
        if (std::strcmp(sourceNames[bit], name) == 0) {
            code = 1u << bit;
            return true;
        }
    return false;
}

const char* const modulationTargetNames[modulationListCount] = {
    "Osc1Pitch",       "Osc2Pitch", "Filter1Cutoff", "Filter1Resonance", "Filter2Cutoff", "Filter2Resonance",
    "Amplitude",       "Osc3Pitch", "Osc1Shape",     "Osc2Shape",        "Osc3Shape",     "Depth0",
    "Depth1",          "Depth2",    "Depth3",        "Osc1Amplitude",    "Osc2Amplitude", "Osc3Amplitude",
    "StringAmplitude", "Lfo1Rate",  "Lfo2Rate",
};

int modulationTargetFromName(const char* name)
{
    for (int i = 0; i < modulationListCount; ++i)
        if (std::strcmp(modulationTargetNames[i], name) == 0)
            return i;
    return -1;
}

namespace {

NodeKind describedKind(const char* word, const char* label, const Orvex::NodeDescription& description)
{
    NodeKind kind{static_cast<uint8_t>(description.type), word, label, description.fieldCount, {}, {}, description.controllerCount, {}, {}, {}};
    // The construction values are those of a node the engine builds (the engine's own mix
    // nodes are built like any other).
    Orvex::EffectBase* node = description.create ? description.create() : new Orvex::ChannelMix();
    for (int f = 0; f < description.fieldCount; ++f) {
        const Orvex::NodeField& field = description.fields[f];
        kind.parameters.push_back(field.name);
        kind.defaults.push_back(Orvex::fieldOf(*node, field));
        kind.lowest.push_back(field.lowest);
        kind.highest.push_back(field.highest);
    }
    delete node;
    for (int k = 0; k < description.controllerCount; ++k)
        kind.controllers.push_back(description.fields[description.controllers[k].field].name);
    return kind;
}

const std::vector<NodeKind>& nodeKinds()
{
    static const std::vector<NodeKind> kinds = {
        {typeChannel, "channel", "source", 0, {"index"}, {}, 0, {}, {}, {}},
        describedKind("distortion", "dist", Orvex::EffectDistortion::description),
        describedKind("reverb", "verb", Orvex::EffectReverb::description),
        describedKind("tapeecho", "echo", Orvex::EffectTapeEcho::description),
        describedKind("compressor", "comp", Orvex::EffectCompressor::description),
        describedKind("decimator", "crush", Orvex::EffectDecimator::description),
        describedKind("mix", "out", Orvex::ChannelMix::description),
    };
    return kinds;
}

} // namespace

const NodeKind* nodeKindByType(int type)
{
    for (const NodeKind& kind : nodeKinds())
        if (kind.type == type)
            return &kind;
    return nullptr;
}

const NodeKind* nodeKindByWord(const char* word)
{
    for (const NodeKind& kind : nodeKinds())
        if (std::strcmp(kind.word, word) == 0)
            return &kind;
    return nullptr;
}

int nodeParameterIndex(const NodeKind& kind, const char* name)
{
    // The first match: the mix's six sends share one name.
    for (size_t i = 0; i < kind.parameters.size(); ++i)
        if (std::strcmp(kind.parameters[i], name) == 0)
            return static_cast<int>(i);
    return -1;
}

const char* const patchControllerNames[patchControllerCount] = {
    "osc1Transpose",
    "osc1Detune",
    "osc2Transpose",
    "osc2Detune",
    "osc3Transpose",
    "osc3Detune",
    "osc1Level",
    "osc2Level",
    "osc3Level",
    "osc1Shape",
    "osc2Shape",
    "osc3Shape",
    "filter1Cutoff",
    "filter1Resonance",
    "filter2Cutoff",
    "filter2Resonance",
    "envelopes1.sustain",
    "envelopes2.sustain",
    "envelopes3.sustain",
    "envelopes4.sustain",
    "envelopes1.attack",
    "envelopes1.decay",
    "envelopes1.release",
    "envelopes2.attack",
    "envelopes2.decay",
    "envelopes2.release",
    "envelopes3.attack",
    "envelopes3.decay",
    "envelopes3.release",
    "envelopes4.attack",
    "envelopes4.decay",
    "envelopes4.release",
    "lfo1Rate",
    "lfo2Rate",
    "voiceDistortionDrive",
    "voiceDistortionClipSpeed",
};

int patchControllerFromName(const char* name)
{
    for (int i = 0; i < patchControllerCount; ++i)
        if (std::strcmp(patchControllerNames[i], name) == 0)
            return i;
    return -1;
}

} // namespace OrvexTool
