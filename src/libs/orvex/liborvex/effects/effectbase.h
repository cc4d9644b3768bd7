#pragma once
// The base of every processing node that can stand in a chain.
#include "liborvex/constants.h"
#include "liborvex/track/parametertable.h"
#include "liborvex/fixedsizelist.h"

ORVEX_BEGIN

class Synth;

// Node type codes; the same numbers identify node records in track data.
enum NodeType {
    nodeChannel = 1,
    nodeDistortion = 2,
    nodeReverb = 4,
    nodeTapeEcho = 5,
    nodeCompressor = 6,
    nodeDecimator = 7,
    nodeChannelMix = 8,
};

// The first controller of a node that the track reaches by no controller of its own (all
// such nodes share the entries from here up; the last registered wins).
constexpr int unreachableController = 128;

class EffectBase {
public:
    EffectBase(int type, int inputCapacity);
    virtual ~EffectBase();
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    // Fills the first frameCount (0..8820) samples of output.
    virtual void process(int frameCount) = 0;
    // Enters the node's controllable parameters at firstControllerIndex upward.
    virtual void registerParameters(ParameterDestination* table);

    int type;
    FixedSizeList<EffectBase*> inputs;
    FixedSizeList<float> output; // raw storage of maxBlockFrames samples; count stays 0
    Synth* synth;
    int firstControllerIndex;
    // How many places of the engine's chains list the node, as its last walk over them found.
    int listings;
};

ORVEX_END
