#pragma once
// Everything a track block holds, as the tool reads and writes it: the patch record's fields,
// the modulation sources and targets, the node types with their parameter blocks and the patch
// controllers, all taken from the engine's descriptions. The text format and the dumper both
// work from these tables.
#include <cstdint>
#include <string>
#include <vector>

#include "liborvex/constants.h"
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/parametertable.h"
#include "liborvex/track/patchdescription.h"

namespace OrvexTool {

constexpr int patchRecordSize = Orvex::patchRecordSize;
constexpr int modulationListCount = Orvex::modulationListCount;
constexpr int instrumentChannels = Orvex::instrumentChannelCount;
constexpr int channelCount = Orvex::channelCount;
constexpr int firstBus = Orvex::firstBusChannel;
constexpr int maxChainNodes = Orvex::chainCapacity;
constexpr int maxListEntries = Orvex::modulationListCapacity;
constexpr int maxControllerIndex = Orvex::unreachableController; // a node's first controller
constexpr int controllerCount = Orvex::parameterTableSize;
// Bits 16..21 of the channel mask: the buses, set by convention.
constexpr uint32_t busMaskBits = ((1u << Orvex::busCount) - 1u) << Orvex::firstBusChannel;

// The patch record's fields as the engine describes them.
using FieldKind = Orvex::PatchFieldKind;
using PatchField = Orvex::PatchFieldDescription;
// The fields a source names one by one: all but the envelope values and the padding.
const std::vector<PatchField>& patchFields();
const PatchField* findPatchField(const char* name);

// envelopes: four sets of attack, decay, sustain, release.
constexpr int envelopeSetCount = Orvex::envelopeCount;
constexpr const char* const* envelopePartNames = Orvex::envelopeStageNames;
int envelopeOffset(int set, int stage); // set 1..4, stage 0..3 (attack, decay, sustain, release)

// The padding bytes inside the record (carried, never read by the engine).
struct PaddingRange {
    int offset;
    int size;
};
const std::vector<PaddingRange>& paddingRanges();

// Names of the symbolic values of the enumerated kinds; null for a code without a name.
const char* kindValueName(FieldKind kind, int value);
bool kindValueFromName(FieldKind kind, const char* name, int& value);

// The 228 bytes of a freshly constructed patch.
void defaultPatchRecord(unsigned char* record);

// Modulation sources (single bits) and the 21 targets in list order.
const char* modulationSourceName(uint32_t code);
bool modulationSourceFromName(const char* name, uint32_t& code);
constexpr const char* const* modulationTargetNames = Orvex::modulationTargetNames;
int modulationTargetFromName(const char* name); // -1 when unknown

// Node types and their parameter blocks (type codes: Orvex::NodeType).
// A node type as sources write it. The parameter block's names, its construction values and
// the controllers come from the engine's description of the node.
struct NodeKind {
    uint8_t type;
    const char* word; // the type as written in a source
    const char* label; // the label the dumper gives the first node of the type
    int floatCount; // parameter block floats; 0 for a channel node (one byte)
    std::vector<const char*> parameters; // names in block order; mix: "sends" stands for the last six
    std::vector<float> defaults; // construction values in block order
    int controllerCount; // entries the node registers from its first controller
    std::vector<const char*> controllers; // parameter names in registration order
    std::vector<float> lowest, highest; // per block float: finite values outside break the output
};
// Every node type, in the engine's registry order.
const std::vector<NodeKind>& nodeKinds();
const NodeKind* nodeKindByType(int type);
const NodeKind* nodeKindByWord(const char* word);
int nodeParameterIndex(const NodeKind& kind, const char* name); // block index, -1 when unknown
// Where the mix node's six sends start in its parameter block.
int mixSendsIndex();
constexpr int mixSendCount = Orvex::busCount;

// The patch controllers 0..35, named after their fields ("envelopes1.attack" for the values of
// an envelope set).
constexpr int patchControllerCount = Orvex::patchControllerCount;
const std::string& patchControllerName(int controller);
int patchControllerFromName(const char* name); // -1 when unknown

} // namespace OrvexTool
