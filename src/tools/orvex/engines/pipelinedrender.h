#pragma once
// Renders a Synth's calls on two or more threads with the bits of Synth::render. A node
// thread runs every node that is not a channel, the chains' mixes and the stereo sum, in the
// order of Synth::render. The instrument channels run on the calling thread and, with more
// than two threads, on helpers beside it: each channel's draws from the random sequences
// are counted before the call (Channel::countDraws), so each starts at its own place in
// them; a channel whose count only its render can tell makes the channels after it start
// where it ends. A node waits for the channels that come before it; a channel waits until
// the nodes that read its block have read it; a controller change aimed at a node waits for
// the nodes and the channels before the changing channel. So a call's effects process
// while its later channels, and the next call's, render.
//
// While one drives a Synth, nothing else may call into that engine. It is built for each
// variant of the engine, like the engine, so it lives in the variant's namespace.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "liborvex/playback/synth.h"
#include "platform/thread.h"

ORVEX_BEGIN

class PipelinedRender final : private NodeWriteGate {
public:
    // Plans the calls from the synth's chains as loaded; they must not change while it lives.
    // threads: 2 or more in all, the calling thread among them.
    explicit PipelinedRender(Synth& synth, int threads = 2);
    ~PipelinedRender();
    PipelinedRender(const PipelinedRender&) = delete;
    PipelinedRender& operator=(const PipelinedRender&) = delete;

    // Renders the call's channels and hands its nodes to the node thread. stereoOut (2 x
    // frameCount floats, 0..8820 frames) is complete once the call is awaited; the block of
    // the call before must stay untouched until then, so two blocks can take turns.
    void render(float* stereoOut, int frameCount);
    // Waits until every call but the last is complete (all of them when `all`).
    void await(bool all);

private:
    // From Synth::controllerChange on the thread that renders the channel: waits for the
    // nodes and the channels before it.
    void beforeNodeWrite(int channel) override;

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
    // Where a channel step of the current call starts drawing: its sequences, each counted
    // from the call's start or, once it has ended, from its anchor (the last channel before
    // it whose draws from that sequence only the render could tell), and what it draws.
    struct ChannelPlan {
        EngineSequences sequences;
        int anchor[sequenceCount]; // -1: counted from the call's start
        DrawCounts sinceAnchor;
        DrawCounts draws;
        unsigned uncounted; // bit 1 << k: the draws from sequence k are the render's to tell
        char* failure;
        long long callsDone; // written by the thread that renders the step
    };
    // The blocks of a call handed to the node thread.
    struct Call {
        float* stereoOut;
        int frameCount;
        // The echoes that may read the call's samples before its nodes (chosen before its
        // channels render, read once the call before has processed its nodes).
        EffectTapeEcho* readAhead[Synth::readAheadCapacity];
        int readAheadCount;
    };

    struct ChannelFailureGuard;

    static void* runNodeThread(void* self);
    static void* runHelperThread(void* self);
    void runNodes();
    void runHelper();
    // One call's node steps; false when the render stopped on the way.
    bool processNodes(const Call& call, long long index);
    // Counts each channel's draws for the call and publishes its steps as jobs.
    void planChannels(int frameCount);
    // Takes the next published job below `limit`, waiting for one when `wait`; false when
    // there is none (or the render stopped).
    bool takeJob(long long limit, bool wait, long long& job);
    void runChannelJob(long long job);
    // Waits for the anchors of the sequences the plan draws from and takes its start from
    // them; false once the render has stopped.
    bool resolveStart(ChannelPlan& plan, long long call);
    // Spins, then sleeps, until counter reaches target; false once the render has stopped.
    bool awaitCount(const long long& counter, long long target);
    // The same on the calling thread, where a stopped render raises its failure.
    void awaitOrRaise(const long long& counter, long long target);
    // Publishes a counter's new value and wakes the threads that sleep on one.
    void publish(long long& counter, long long value);
    // Stops every thread's waits; the first failure's message is kept for the caller.
    void halt(char* failure);
    void raiseIfHalted() const;

    Synth& synth;
    std::vector<NodeStep> nodeSteps;
    std::vector<ChannelStep> channelSteps;
    std::vector<ChannelPlan> plans;
    // Where the call leaves the sequences: from the call's start or from an anchor, as a plan.
    ChannelPlan callEnd;
    int stepOfChannel[instrumentChannelCount]; // -1: none; the last, for a channel in two chains
    Call calls[2];
    long long callsHanded;   // written by the calling thread
    long long callsDone;     // written by the node thread
    long long nodeStepsDone; // over all calls, by the node thread
    long long jobsPlanned;   // channel steps over all calls, by the calling thread
    long long jobsTaken;     // by whichever thread takes one
    long long currentCall;   // whose channel steps run
    int currentFrames;
    int inOrderStep; // the channel step that renders, while they render in order on the calling thread
    bool halted;
    char* failure;
    // Where the waits sleep once their spin has failed. Each sleeper names in a slot the
    // counter and value it waits for, so that a publish wakes the sleepers only when one of
    // them waits for that counter and the value reaches it (a node thread that publishes
    // every step would otherwise wake idle helpers at each one).
    struct Sleeper {
        const long long* counter; // null: the slot is free
        long long target;
    };
    std::mutex sleepLock;
    std::condition_variable wakeUp;
    std::vector<Sleeper> sleepSlots; // one for each thread that may wait
    Platform::Thread nodeThread;
    std::unique_ptr<Platform::Thread[]> helpers;
    int helperCount;
    bool threaded; // false when the system gave no thread: the nodes then run after the channels
};

ORVEX_END
