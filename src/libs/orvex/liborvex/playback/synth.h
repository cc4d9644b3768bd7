#pragma once
// The engine: 22 channels, their 22 mix nodes and 22 chains of processing nodes. Renders the
// whole mix one block at a time into interleaved stereo floats.
#include "liborvex/voice/channel.h"
#include "liborvex/effects/channelmix.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

class EffectTapeEcho;

using Chain = FixedSizeList<EffectBase*>;

// Holds back a controller change aimed at a node (not at a patch) until the node may take it:
// while a render over two threads runs, the node may still be processing on the other one.
class NodeWriteGate {
public:
    // Called on the thread that renders instrument channel `channel`, before the write.
    virtual void beforeNodeWrite(int channel) = 0;

protected:
    ~NodeWriteGate() = default;
};

// Room for the live events of one call.
constexpr int defaultLiveEventCapacity = 1024;

// One engine instance: everything a render reads or changes belongs to it (its parameter
// table, its random sequences, its voice serials), so any number of them can live in one
// process, on any threads, each rendering the bits it renders alone.
class Synth {
public:
    explicit Synth(int liveEventCapacity = defaultLiveEventCapacity);
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Renders frameCount (0..8820) frames into stereoOut (2 x frameCount floats, L then R).
    void render(float* stereoOut, int frameCount);

    // Queues an event from outside for the next render call of at least one frame: note on,
    // note off or controller change (command, channel, key, value as in a track; delta is
    // ignored) on instrument channel event.channel (0..15), dispatched before sample `frame`
    // of that call exactly as the same event in the channel's list would be: after the
    // list's own events of that sample, and events of one sample in arrival order. A frame
    // below 0 falls at the call's first frame, one at or past its length at its last frame.
    // An event queued while a call renders may still reach that call only if it was queued
    // before the call took its events; otherwise it lands in the next one. So a performance
    // written into the track at (call start + frame) renders, at the same call sizes, the
    // bits that were heard. Wait-free and allocation-free for one producer thread beside the
    // rendering thread. False for a channel outside 0..15 (nothing queued), and false with
    // the event dropped and counted when the ring is full.
    bool queueLiveEvent(const Event& event, int frame);
    // Events dropped because the ring was full.
    unsigned droppedLiveEvents() const { return liveRing.dropped(); }
    // Readies room for `count` voices more in every enabled instrument channel, so that live
    // note-ons (up to that many sounding at once beyond the track's own) allocate nothing
    // while they render. Call it after the track has loaded, off the rendering thread.
    void reserveLiveVoices(int count);

    void noteOn(int channel, int key, float velocity, int voiceArg);
    void noteOff(int channel, int key, int voiceArg);
    void controllerChange(int channel, int controller, int value);
    void updateParameterTable();

    Channel& getChannel(int i) { return channels[i]; }
    ChannelMix& getChannelMix(int i) { return channelMixes[i]; }
    Chain& getChain(int i) { return chains[i]; }
    // Entry n: what controller n sets on each instrument channel (updateParameterTable).
    ParameterDestination parameterTable[parameterTableSize];

    // The parts of a render step, for a render that runs them itself (the orvex tool's render
    // over two threads): the lock a render step holds, the hand-over of the live events, the
    // zeroing of the blocks before the chains, each chain's sum after them, and the gate that
    // a controller change aimed at a node passes first (null: none).
    EngineMutex& renderLock() { return mutex; }
    // Hands the ring's events to the channels for a call; called with the engine locked.
    void takeLiveEvents(int frameCount);
    // Zeroes the stereo block and the buses' blocks, into which the mixes add.
    void clearBlocks(float* stereoOut, int frameCount);
    // Adds chain i's mix node, through its gains, into the stereo block.
    void addToStereo(int i, float* stereoOut, int frameCount);
    void setNodeWriteGate(NodeWriteGate* gate) { nodeWriteGate = gate; }
    // The engine's random sequences and voice serials where the next channel to render starts
    // drawing (a render that runs channels side by side starts each from its own place).
    EngineSequences& drawSequences() { return sequences; }
    // The tape echoes whose reads of a call may be taken before the chains run (the others
    // read as they process), in two parts, so that a render which runs the nodes on a thread
    // of their own chooses at the call's start and reads where its nodes begin:
    // echoesFreeToReadAhead, before any channel of the call renders, keeps each echo that
    // stands once in the chains and whose read side no controller change of the call reaches;
    // readTapesAhead, once the call before has processed its nodes, reads side by side those
    // of them whose tape as it stands decides their reads.
    static constexpr int readAheadCapacity = 16; // echoes; any more read as they process
    int echoesFreeToReadAhead(int frameCount, EffectTapeEcho** echoes);
    static void readTapesAhead(EffectTapeEcho* const* echoes, int count, int frameCount);

private:
    struct ChainList : Chain {
        ChainList() : Chain(chainCapacity) {}
    };

    // A chain's mix block and gains, for addAllToStereo.
    struct StereoTerm {
        const float* mono;
        float left;
        float right;
        __m128 leftLanes;
        __m128 rightLanes;
    };

    bool mixesLastTheCall();
    // What addToStereo of every chain in index order adds into the zeroed stereo block.
    void addAllToStereo(float* stereoOut, int frameCount);
    static int addTermsAvx2(const StereoTerm* terms, int count, float* stereoOut, int frameCount);

    // Declared in construction order; teardown runs in reverse: the live events, chains,
    // mutex, mix nodes, then channels, each array from its last index down.
    EngineSequences sequences;
    Channel channels[channelCount];
    ChannelMix channelMixes[channelCount];
    EngineMutex mutex;
    ChainList chains[channelCount];
    // Set while a render over two threads drives the engine.
    NodeWriteGate* nodeWriteGate = nullptr;
    LiveEventRing liveRing;
    LiveEventSchedule liveSchedule;
    StereoTerm stereoTerms[channelCount];
};

ORVEX_END
