#pragma once
// The names and layout of everything a track block holds: the patch record's fields with
// their offsets and construction values, the modulation sources and targets, the node types
// with their parameter blocks, and the patch controllers. The text format and the dumper
// both work from these tables.
#include <cstdint>
#include <vector>

namespace OrvexTool {

constexpr int patchRecordSize = 228;
constexpr int modulationListCount = 21;
constexpr int instrumentChannels = 16;
constexpr int channelCount = 22;
constexpr int firstBus = 16;
constexpr int maxChainNodes = 64;
constexpr int maxListEntries = 128;
constexpr int maxControllerIndex = 128; // a node's first controller; 128 = not reachable
constexpr int controllerCount = 160;
constexpr uint32_t busMaskBits = 0x003F0000u; // bits 16..21: the buses, set by convention

// How a 4-byte (or 1-byte) patch field is written.
enum class FieldKind { Int, Float, Flag, OscWaveform, LfoWaveform, FilterMode, FilterOutput };

struct PatchField {
    const char* name;
    int offset;
    FieldKind kind;
    float defaultFloat; // for Float fields
    int defaultInt; // for every other kind
};
extern const PatchField patchFields[];
extern const int patchFieldCount;
const PatchField* findPatchField(const char* name);

// envelopes: four sets of attack, decay, sustain, release from offset 108.
constexpr int envelopesOffset = 108;
constexpr int envelopeSetCount = 4;
extern const char* const envelopePartNames[4];
extern const float envelopePartDefaults[4];
inline int envelopeOffset(int set, int part) { return envelopesOffset + 16 * (set - 1) + 4 * part; }

// The padding bytes inside the record (carried, never read by the engine).
struct PaddingRange {
    int offset;
    int size;
};
extern const PaddingRange paddingRanges[4];

// Names of the symbolic values of the enumerated kinds; null for a code without a name.
const char* kindValueName(FieldKind kind, int value);
bool kindValueFromName(FieldKind kind, const char* name, int& value);

// The 228 bytes of a freshly constructed patch.
void defaultPatchRecord(unsigned char* record);

// Modulation sources (single bits) and the 21 targets in list order.
const char* modulationSourceName(uint32_t code);
bool modulationSourceFromName(const char* name, uint32_t& code);
extern const char* const modulationTargetNames[modulationListCount];
int modulationTargetFromName(const char* name); // -1 when unknown

// Node types and their parameter blocks.
enum NodeTypeCode : uint8_t {
    typeChannel = 1,
    typeDistortion = 2,
    typeReverb = 4,
    typeTapeEcho = 5,
    typeCompressor = 6,
    typeDecimator = 7,
    typeMix = 8,
};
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
const NodeKind* nodeKindByType(int type);
const NodeKind* nodeKindByWord(const char* word);
int nodeParameterIndex(const NodeKind& kind, const char* name); // block index, -1 when unknown
constexpr int mixSendsIndex = 8;
constexpr int mixSendCount = 6;

// Names of the patch controllers 0..35.
constexpr int patchControllerCount = 36;
extern const char* const patchControllerNames[patchControllerCount];
int patchControllerFromName(const char* name); // -1 when unknown

} // namespace OrvexTool
