#pragma once
// Renders a Synth's calls on two threads with the bits of Synth::render. The calling thread
// runs the instrument channels (their events and voices: only they draw from the random
// sequences, so they keep their order); a second thread runs every other node, the chains'
// mixes and the stereo sum, in the order of Synth::render. A node waits for the channels
// that come before it; a channel waits until the nodes that read its block have read it; a
// controller change aimed at a node waits for the nodes before the changing channel. So a
// call's effects process while its later channels, and the next call's, render.
//
// While one drives a Synth, nothing else may call into that engine. It is built for each
// variant of the engine, like the engine, so it lives in the variant's namespace.
#include "liborvex/playback/synth.h"
#include "platform/thread.h"

ORVEX_BEGIN

class PipelinedRender final : private NodeWriteGate {
public:
    // Plans the calls from the synth's chains as loaded; they must not change while it lives.
    explicit PipelinedRender(Synth& synth);
    ~PipelinedRender();
    PipelinedRender(const PipelinedRender&) = delete;
    PipelinedRender& operator=(const PipelinedRender&) = delete;

    // Renders the call's channels and hands its nodes to the second thread. stereoOut (2 x
    // frameCount floats, 0..8820 frames) is complete once the call is awaited; the block of
    // the call before must stay untouched until then, so two blocks can take turns.
    void render(float* stereoOut, int frameCount);
    // Waits until every call but the last is complete (all of them when `all`).
    void await(bool all);

private:
    // From Synth::controllerChange on the channels' thread: waits for the nodes before the
    // changing channel.
    void beforeNodeWrite() override;

    // A node's process, or a chain's sum into the stereo block, with the number of channel
    // steps before it in a call.
    struct NodeStep {
        EffectBase* node;
        int chain; // the chain whose mix the sum adds; -1 for a node's process
        int channelsBefore;
    };
    // A channel's process, with the node steps it waits for, counted from its call's start:
    // the nodes before it (for a controller change aimed at a node) and the last node that
    // reads its block (in the call before, when the count is not above 0).
    struct ChannelStep {
        Channel* channel;
        int nodesBefore;
        int readersBefore;
    };
    // The blocks of a call handed to the node thread.
    struct Call {
        float* stereoOut;
        int frameCount;
    };

    struct ChannelFailureGuard;

    static void* runNodeThread(void* self);
    void runNodes();
    // One call's node steps; false when the render stopped on the way.
    bool processNodes(Call call, long long index);
    // Spins, then yields, until counter reaches target; false once the render has stopped.
    bool awaitCount(const long long& counter, long long target) const;
    // The same on the calling thread, where a stopped render raises its failure.
    void awaitOrRaise(const long long& counter, long long target) const;
    // Stops both threads' waits; the first failure's message is kept for the caller.
    void halt(char* failure);
    void raiseIfHalted() const;

    Synth& synth;
    FixedSizeList<NodeStep> nodeSteps;
    FixedSizeList<ChannelStep> channelSteps;
    Call calls[2];
    long long callsHanded;     // written by the calling thread
    long long callsDone;       // written by the node thread
    long long channelStepsDone; // over all calls, by the calling thread
    long long nodeStepsDone;    // over all calls, by the node thread
    long long nodeWait;         // node steps that the current channel's controller changes wait for
    bool halted;
    char* failure;
    Platform::Thread nodeThread;
    bool threaded; // false when the system gave no thread: the nodes then run after the channels
};

ORVEX_END
