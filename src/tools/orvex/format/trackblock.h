#pragma once
// A track block held field for field, exactly as its bytes say: reading then writing gives
// the same bytes for every block this model can read. The padding and reserved bytes of
// the patch record, a `modulatorMask` that disagrees with its lists, the first event's
// stored `delta` and any bytes after the event section (the loader never reads them) are
// all kept.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/trackfields.h"

namespace OrvexTool {

struct ModulationEntryRecord {
    uint32_t source = 0;
    uint32_t depthBits = 0; // the float's bit pattern
    int8_t depthSource = -1;
};

struct PatchSection {
    unsigned char record[patchRecordSize];
    uint32_t modulatorMask = 0;
    std::vector<ModulationEntryRecord> modulations[modulationListCount];
};

struct NodeRecord {
    uint8_t type = 0;
    uint8_t firstControllerIndex = maxControllerIndex;
    uint8_t channelIndex = 0; // channel nodes
    std::vector<uint32_t> parameterBits; // effect and mix nodes: the block's floats as bits
    std::vector<uint8_t> inputs;
};

struct ChainSection {
    std::vector<NodeRecord> nodes;
};

struct EventRecord {
    uint8_t command = 0;
    uint8_t channel = 0;
    uint8_t key = 0;
    uint8_t value = 0;
    int32_t delta = 0;
};

struct TrackBlock {
    uint32_t channelMask = busMaskBits;
    PatchSection patches[instrumentChannels]; // meaningful where the mask bit is set
    ChainSection chains[channelCount]; // meaningful where hasChain() is true
    std::vector<EventRecord> events;
    std::vector<unsigned char> trailing; // bytes after the event section

    bool hasPatch(int channel) const { return channel < instrumentChannels && (channelMask >> channel) & 1u; }
    bool hasChain(int channel) const { return channel >= firstBus || hasPatch(channel); }
};

// A block that does not have the shape of a track: the reason, without the file name.
struct BlockError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TrackBlock readBlock(const unsigned char* data, size_t length); // throws BlockError
std::vector<unsigned char> writeBlock(const TrackBlock& block);

// The OR of the sources of all entries of a patch: what `modulatorMask` holds normally.
uint32_t sourcesOf(const PatchSection& patch);

// Sample time of each event as played: the first event at 0 whatever its stored delta.
std::vector<int64_t> playedEventTimes(const TrackBlock& block);

// What the engine loads but fails on once it plays, one line each: a modulation source
// that is not one of the nine and a depth source above 3 (when a voice of the patch starts),
// a node other than a channel without its input (at the first block rendered).
std::vector<std::string> playbackFaults(const TrackBlock& block);

} // namespace OrvexTool
