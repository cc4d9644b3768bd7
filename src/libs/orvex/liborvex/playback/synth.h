#pragma once
// The engine: 22 channels, their 22 mix nodes and 22 chains of processing nodes. Renders the
// whole mix one block at a time into interleaved stereo floats.
#include "liborvex/voice/channel.h"
#include "liborvex/effects/channelmix.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

using Chain = FixedSizeList<EffectBase*>;

// Holds back a controller change aimed at a node (not at a patch) until the node may take it:
// while a render over two threads runs, the node may still be processing on the other one.
class NodeWriteGate {
public:
    virtual void beforeNodeWrite() = 0;

protected:
    ~NodeWriteGate() = default;
};

class Synth {
public:
    Synth();
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Renders frameCount (0..8820) frames into stereoOut (2 x frameCount floats, L then R).
    void render(float* stereoOut, int frameCount);

    void noteOn(int channel, int key, float velocity, int voiceArg);
    void noteOff(int channel, int key, int voiceArg);
    void controllerChange(int channel, int controller, int value);
    void updateParameterTable();

    Channel& getChannel(int i) { return channels[i]; }
    ChannelMix& getChannelMix(int i) { return channelMixes[i]; }
    Chain& getChain(int i) { return chains[i]; }

    // The parts of a render step, for a render that runs them itself (the orvex tool's render
    // over two threads): the lock a render step holds, the zeroing of the blocks before the
    // chains, each chain's sum after them, and the gate that a controller change aimed at a
    // node passes first (null: none).
    EngineMutex& renderLock() { return mutex; }
    // Zeroes the stereo block and the buses' blocks, into which the mixes add.
    void clearBlocks(float* stereoOut, int frameCount);
    // Adds chain i's mix node, through its gains, into the stereo block.
    void addToStereo(int i, float* stereoOut, int frameCount);
    void setNodeWriteGate(NodeWriteGate* gate) { nodeWriteGate = gate; }

private:

    struct ChainList : Chain {
        ChainList() : Chain(chainCapacity) {}
    };

    // The engine-wide random sequences and the voice serial counter start afresh with every
    // engine, before the channels draw their LFO start values, so that every engine built in
    // a process plays a track the same way.
    struct FreshSequences {
        FreshSequences();
    };

    // Declared in construction order; teardown runs in reverse: chains, mutex, mix nodes,
    // then channels, each array from its last index down.
    FreshSequences freshSequences;
    Channel channels[channelCount];
    ChannelMix channelMixes[channelCount];
    EngineMutex mutex;
    ChainList chains[channelCount];
    // Set while a render over two threads drives the engine.
    NodeWriteGate* nodeWriteGate = nullptr;
};

ORVEX_END
