#include "liborvex/pipelinedrender.h"

#include <stdlib.h>

#include "liborvex/x87precision.h"

ORVEX_BEGIN

// A wait is mostly short (a channel's voices or a node or two), so it spins first and
// yields the processor only when the other thread is far behind.
constexpr int spinsBeforeYield = 2000;

// A channel step that fails (the player variant's checks throw) stops the node thread's
// waits, so the engine can be torn down.
struct PipelinedRender::ChannelFailureGuard {
    explicit ChannelFailureGuard(PipelinedRender& owner) : render(owner) {}
    ~ChannelFailureGuard()
    {
        if (!completed)
            render.halt(nullptr);
    }
    PipelinedRender& render;
    bool completed = false;
};

static bool readsFrom(const EffectBase* node, const EffectBase* source)
{
    for (int i = 0; i < node->inputs.Size(); i++)
        if (node->inputs[i] == source)
            return true;
    return false;
}

PipelinedRender::PipelinedRender(Synth& engine)
    : synth(engine), nodeSteps(channelCount * (chainCapacity + 1)), channelSteps(channelCount * chainCapacity),
      calls{}, callsHanded(0), callsDone(0), channelStepsDone(0), nodeStepsDone(0), nodeWait(0), halted(false),
      failure(nullptr), threaded(false)
{
    // The steps of one call in the order of Synth::render: each chain from its last node
    // down, then its sum into the stereo block.
    for (int i = 0; i < channelCount; i++) {
        Chain& chain = synth.chains[i];
        for (int n = chain.Size() - 1; n >= 0; n--) {
            EffectBase* node = chain[n];
            if (node->type != nodeChannel) {
                nodeSteps.add({node, -1, channelSteps.Size()});
                continue;
            }
            // A bus channel's or a disabled channel's process does nothing.
            Channel* channel = static_cast<Channel*>(node);
            if (!channel->disabled && channel->channelIndex < instrumentChannelCount)
                channelSteps.add({channel, nodeSteps.Size(), 0});
        }
        if (!chain.isEmpty())
            nodeSteps.add({chain[0], i, channelSteps.Size()});
    }
    const int nodeCount = nodeSteps.Size();
    for (int c = 0; c < channelSteps.Size(); c++) {
        ChannelStep& step = channelSteps[c];
        int lastBefore = -1;
        int last = -1;
        for (int s = 0; s < nodeCount; s++) {
            if (nodeSteps[s].chain < 0 && readsFrom(nodeSteps[s].node, step.channel)) {
                last = s;
                if (s < step.nodesBefore)
                    lastBefore = s;
            }
        }
        // With no reader at all, the count of a whole call back: always reached.
        step.readersBefore = lastBefore >= 0 ? lastBefore + 1 : last >= 0 ? last + 1 - nodeCount : -nodeCount;
    }

    threaded = nodeThread.start(runNodeThread, this) == 0;
    if (threaded)
        synth.nodeWriteGate = this;
}

PipelinedRender::~PipelinedRender()
{
    halt(nullptr);
    nodeThread.join();
    synth.nodeWriteGate = nullptr;
    free(failure);
}

void PipelinedRender::render(float* stereoOut, int frameCount)
{
    if (!threaded) {
        synth.render(stereoOut, frameCount);
        return;
    }
    raiseIfHalted();
    const long long index = callsHanded;
    // The call two back had this slot; the caller has kept its block until now.
    awaitOrRaise(callsDone, index - 1);
    calls[index % 2] = {stereoOut, frameCount};
    __atomic_store_n(&callsHanded, index + 1, __ATOMIC_RELEASE);

    ChannelFailureGuard guard(*this);
    EngineLock lock(synth.mutex);
    X87Precision precision;
    synth.takeLiveEvents(frameCount);
    const long long nodeBase = index * nodeSteps.Size();
    for (int c = 0; c < channelSteps.Size(); c++) {
        const ChannelStep& step = channelSteps[c];
        awaitOrRaise(nodeStepsDone, nodeBase + step.readersBefore);
        nodeWait = nodeBase + step.nodesBefore;
        step.channel->process(frameCount);
        __atomic_store_n(&channelStepsDone, channelStepsDone + 1, __ATOMIC_RELEASE);
    }
    guard.completed = true;
}

void PipelinedRender::await(bool all)
{
    if (!threaded)
        return;
    awaitOrRaise(callsDone, all ? callsHanded : callsHanded - 1);
}

void PipelinedRender::beforeNodeWrite()
{
    awaitOrRaise(nodeStepsDone, nodeWait);
}

void* PipelinedRender::runNodeThread(void* self)
{
    PipelinedRender& render = *static_cast<PipelinedRender*>(self);
    char* message = catchFailure([&render] { render.runNodes(); });
    if (message)
        render.halt(message);
    return nullptr;
}

void PipelinedRender::runNodes()
{
    for (long long index = 0;; index++) {
        if (!awaitCount(callsHanded, index + 1))
            return;
        if (!processNodes(calls[index % 2], index))
            return;
        __atomic_store_n(&callsDone, index + 1, __ATOMIC_RELEASE);
    }
}

bool PipelinedRender::processNodes(Call call, long long index)
{
    X87Precision precision;
    synth.clearBlocks(call.stereoOut, call.frameCount);
    const long long channelBase = index * channelSteps.Size();
    for (int s = 0; s < nodeSteps.Size(); s++) {
        const NodeStep& step = nodeSteps[s];
        if (!awaitCount(channelStepsDone, channelBase + step.channelsBefore))
            return false;
        if (step.chain < 0)
            step.node->process(call.frameCount);
        else
            synth.addToStereo(step.chain, call.stereoOut, call.frameCount);
        __atomic_store_n(&nodeStepsDone, nodeStepsDone + 1, __ATOMIC_RELEASE);
    }
    return true;
}

bool PipelinedRender::awaitCount(const long long& counter, long long target) const
{
    for (int spins = 0; __atomic_load_n(&counter, __ATOMIC_ACQUIRE) < target; spins++) {
        if (__atomic_load_n(&halted, __ATOMIC_ACQUIRE))
            return false;
        if (spins < spinsBeforeYield)
            __builtin_ia32_pause();
        else
            Platform::yieldThread();
    }
    return true;
}

void PipelinedRender::awaitOrRaise(const long long& counter, long long target) const
{
    if (!awaitCount(counter, target))
        raiseIfHalted();
}

void PipelinedRender::halt(char* message)
{
    // The first failure is the one reported.
    char* none = nullptr;
    if (message && !__atomic_compare_exchange_n(&failure, &none, message, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        free(message);
    __atomic_store_n(&halted, true, __ATOMIC_RELEASE);
}

void PipelinedRender::raiseIfHalted() const
{
    if (!__atomic_load_n(&halted, __ATOMIC_ACQUIRE))
        return;
    const char* message = __atomic_load_n(&failure, __ATOMIC_ACQUIRE);
    raiseFailure(message ? message : "The render stopped after a failure on its other thread.");
}

ORVEX_END
