/*
 * Builds the tool's lookup tables from the engine's descriptions and translates between names and
 * codes in both directions. The tables are function-local statics, filled on first use and
 * unchanged afterwards, so the pointers and references handed out stay valid while the program
 * runs. Searches are linear and compare names exactly; an unknown name or code gives null, false
 * or -1, which the caller has to test.
 */
#include "format/trackfields.h"

#include <cstring>

#include "liborvex/effects/channelmix.h"
#include "liborvex/effects/noderegistry.h"
#include "liborvex/voice/lfo.h"
#include "liborvex/voice/oscillator.h"
#include "liborvex/voice/voicefilter.h"

namespace OrvexTool {

const std::vector<PatchField>& patchFields()
{
    static const std::vector<PatchField> fields = [] {
        std::vector<PatchField> named;
        for (const PatchField& field : Orvex::patchFieldDescriptions)
            if (field.envelopeSet == 0 && field.kind != FieldKind::Padding)
                named.push_back(field);
        return named;
    }();
    return fields;
}

// Searches the filtered list, so envelope values and padding are not found here; envelope values
// are located with envelopeOffset().
const PatchField* findPatchField(const char* name)
{
    for (const PatchField& field : patchFields())
        if (std::strcmp(field.name, name) == 0)
            return &field;
    return nullptr;
}

int envelopeOffset(int set, int stage)
{
    // The set is compared first, so strcmp sees only stages of the wanted set. Fields outside the
    // envelopes carry set 0 and may have no stage, hence sets start at 1.
    for (const PatchField& field : Orvex::patchFieldDescriptions)
        if (field.envelopeSet == set && std::strcmp(field.stage, envelopePartNames[stage]) == 0)
            return static_cast<int>(field.offset);
    return -1;
}

const std::vector<PaddingRange>& paddingRanges()
{
    static const std::vector<PaddingRange> ranges = [] {
        std::vector<PaddingRange> padding;
        for (const PatchField& field : Orvex::patchFieldDescriptions)
            if (field.kind == FieldKind::Padding)
                padding.push_back({static_cast<int>(field.offset), field.size});
        return padding;
    }();
    return ranges;
}

namespace {

struct NameList {
    const char* const* names;
    int count;
};
// A kind without symbolic names gets a count of 0, which makes both lookups below fail before they
// touch the null pointer.
NameList namesOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::OscWaveform:
        return {Orvex::waveformNames, Orvex::waveformCodeCount};
    case FieldKind::LfoWaveform:
        return {Orvex::lfoWaveformNames, Orvex::lfoWaveformCount};
    case FieldKind::FilterMode:
        return {Orvex::filterModeNames, Orvex::filterModeCount};
    case FieldKind::FilterOutput:
        return {Orvex::filterOutputNames, Orvex::filterOutputCount};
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

// Leaves `value` untouched when the name is unknown.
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

// Copies the bytes of a default-constructed engine record, so the defaults follow the engine. The
// caller provides room for patchRecordSize bytes.
void defaultPatchRecord(unsigned char* record)
{
    const Orvex::PatchRecord constructed;
    std::memcpy(record, &constructed, patchRecordSize);
}

const char* modulationSourceName(uint32_t code)
{
    // The whole code must equal one bit: 4 gives the name at index 2, while 0 and 3 (two bits)
    // give null. playbackFaults relies on this strictness.
    for (int bit = 0; bit < Orvex::modulationSourceCount; ++bit)
        if (code == (1u << bit))
            return Orvex::modulationSourceNames[bit];
    return nullptr;
}

bool modulationSourceFromName(const char* name, uint32_t& code)
{
    for (int bit = 0; bit < Orvex::modulationSourceCount; ++bit)
        if (std::strcmp(Orvex::modulationSourceNames[bit], name) == 0) {
            code = 1u << bit;
            return true;
        }
    return false;
}

int modulationTargetFromName(const char* name)
{
    for (int i = 0; i < modulationListCount; ++i)
        if (std::strcmp(modulationTargetNames[i], name) == 0)
            return i;
    return -1;
}

namespace {

NodeKind describedKind(const Orvex::NodeDescription& description)
{
    // The values follow the member order of NodeKind; the empty braces are the vectors filled
    // below, so a reordered struct needs this list reordered too.
    NodeKind kind{static_cast<uint8_t>(description.type),
                  description.word,
                  description.label,
                  description.fieldCount,
                  {},
                  {},
                  description.controllerCount,
                  {},
                  {},
                  {}};
    // A channel node's record is its channel index.
    if (description.type == Orvex::nodeChannel) {
        kind.parameters.push_back("index");
        return kind;
    }
    // The construction values are those of a node the engine builds (the engine's own mix
    // nodes are built like any other).
    Orvex::EffectBase* node = description.create ? description.create() : new Orvex::ChannelMix();
    // One pass fills names, defaults and limits together, so the same index means the same float
    // in all four vectors.
    for (int f = 0; f < description.fieldCount; ++f) {
        const Orvex::NodeField& field = description.fields[f];
        kind.parameters.push_back(field.name);
        kind.defaults.push_back(Orvex::fieldOf(*node, field));
        kind.lowest.push_back(field.lowest);
        kind.highest.push_back(field.highest);
    }
    // The node served only to read its construction values, which are copied by now; the names
    // belong to the description and outlive it.
    delete node;
    // Each controller refers to a field by index, and the field's name is what gets listed.
    for (int k = 0; k < description.controllerCount; ++k)
        kind.controllers.push_back(description.fields[description.controllers[k].field].name);
    return kind;
}

} // namespace

const std::vector<NodeKind>& nodeKinds()
{
    static const std::vector<NodeKind> kinds = [] {
        std::vector<NodeKind> described;
        for (int t = 0; t < Orvex::registeredNodeCount; ++t)
            described.push_back(describedKind(*Orvex::registeredNodes[t]));
        return described;
    }();
    return kinds;
}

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

int mixSendsIndex()
{
    // Dereferences the lookup result, so the mix type must stay in the engine's registry.
    static const int index = nodeParameterIndex(*nodeKindByType(Orvex::nodeChannelMix), "sends");
    return index;
}

int nodeParameterIndex(const NodeKind& kind, const char* name)
{
    // The first match: the mix's six sends share one name.
    for (size_t i = 0; i < kind.parameters.size(); ++i)
        if (std::strcmp(kind.parameters[i], name) == 0)
            return static_cast<int>(i);
    return -1;
}

// The controller must be in 0..patchControllerCount - 1, as the index is not checked.
const std::string& patchControllerName(int controller)
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> byNumber(patchControllerCount);
        for (const PatchField& field : Orvex::patchFieldDescriptions) {
            int n = field.controller.index;
            // A negative index marks a field without a controller. An envelope value joins name,
            // set and stage: "envelopes", 1 and "attack" give "envelopes1.attack".
            if (n >= 0)
                byNumber[static_cast<size_t>(n)] =
                    field.stage ? field.name + std::to_string(field.envelopeSet) + "." + field.stage : field.name;
        }
        return byNumber;
    }();
    return names[static_cast<size_t>(controller)];
}

int patchControllerFromName(const char* name)
{
    for (int i = 0; i < patchControllerCount; ++i)
        if (patchControllerName(i) == name)
            return i;
    return -1;
}

} // namespace OrvexTool
