#include "engines/pipelinedrender.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "liborvex/math/x87precision.h"

ORVEX_BEGIN

// A wait is mostly short (a channel's voices or a node or two), so it spins first and
// sleeps only when the other thread is far behind.
constexpr int spinsBeforeSleep = 2000;

// A channel step that fails on the calling thread (the player variant's checks throw) stops
// the other threads' waits, so the engine can be torn down.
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

// Whether a and b agree in the voice serial and in every sequence not in `uncounted`.
static bool agree(EngineSequences a, EngineSequences b, unsigned uncounted)
{
    for (int k = 0; k < sequenceCount; k++)
        if (!(uncounted & (1u << k)) && sequenceOf(a, k).state != sequenceOf(b, k).state)
            return false;
    return a.voiceSerial == b.voiceSerial;
}

PipelinedRender::PipelinedRender(Synth& engine, int threads)
    : synth(engine), stepOfChannel{}, calls{}, callsHanded(0), callsDone(0), nodeStepsDone(0), jobsPlanned(0),
      jobsTaken(0), currentCall(0), currentFrames(0), inOrderStep(0), halted(false), failure(nullptr), helperCount(0),
      threaded(false)
{
    for (int& step : stepOfChannel)
        step = -1;
    bool sideBySide = true;
    // The steps of one call in the order of Synth::render: each chain from its last node
    // down, then its sum into the stereo block.
    for (int i = 0; i < channelCount; i++) {
        Chain& chain = synth.getChain(i);
        for (int n = chain.Size() - 1; n >= 0; n--) {
            EffectBase* node = chain[n];
            if (node->type != nodeChannel) {
                nodeSteps.push_back({node, -1, static_cast<int>(channelSteps.size())});
                continue;
            }
            // A bus channel's or a disabled channel's process does nothing.
            Channel* channel = static_cast<Channel*>(node);
            if (!channel->disabled && channel->channelIndex < instrumentChannelCount) {
                // A channel placed in two chains renders twice a call, the second time from where
                // the first left it: it cannot be counted ahead.
                sideBySide = sideBySide && stepOfChannel[channel->channelIndex] < 0;
                stepOfChannel[channel->channelIndex] = static_cast<int>(channelSteps.size());
                channelSteps.push_back({channel, static_cast<int>(nodeSteps.size()), 0});
            }
        }
        if (!chain.isEmpty())
            nodeSteps.push_back({chain[0], i, static_cast<int>(channelSteps.size())});
    }
    const int nodeCount = static_cast<int>(nodeSteps.size());
    for (ChannelStep& step : channelSteps) {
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
    callEnd = ChannelPlan{EngineSequences(), {-1, -1, -1}, DrawCounts(), DrawCounts(), 0, nullptr, 0};
    plans.resize(channelSteps.size(), callEnd);

    // The calling thread, the node thread and the helpers.
    sleepSlots.assign(static_cast<size_t>(threads > 2 ? threads : 2), Sleeper{nullptr, 0});
    threaded = nodeThread.start(runNodeThread, this) == 0;
    if (!threaded)
        return;
    synth.setNodeWriteGate(this);
    // Helpers only pay with two channels or more to share.
    const int wanted = sideBySide && channelSteps.size() > 1 && threads > 2 ? threads - 2 : 0;
    helpers.reset(new Platform::Thread[wanted > 0 ? wanted : 1]);
    while (helperCount < wanted && helpers[helperCount].start(runHelperThread, this) == 0)
        helperCount++;
}

PipelinedRender::~PipelinedRender()
{
    halt(nullptr);
    nodeThread.join();
    for (int h = 0; h < helperCount; h++)
        helpers[h].join();
    synth.setNodeWriteGate(nullptr);
    for (ChannelPlan& plan : plans)
        free(plan.failure);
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

    ChannelFailureGuard guard(*this);
    EngineLock lock(synth.renderLock());
    X87Precision precision;
    synth.takeLiveEvents(frameCount);
    // The echoes that read ahead are chosen from the call's controller changes before any of
    // its channels render and move their event lists on.
    Call& call = calls[index % 2];
    call.stereoOut = stereoOut;
    call.frameCount = frameCount;
    call.readAheadCount = plainPaths ? 0 : synth.echoesFreeToReadAhead(frameCount, call.readAhead);
    publish(callsHanded, index + 1);
    currentCall = index;
    currentFrames = frameCount;
    const long long nodeBase = index * static_cast<long long>(nodeSteps.size());
    if (helperCount == 0) {
        for (size_t c = 0; c < channelSteps.size(); c++) {
            const ChannelStep& step = channelSteps[c];
            awaitOrRaise(nodeStepsDone, nodeBase + step.readersBefore);
            inOrderStep = static_cast<int>(c);
            step.channel->process(frameCount);
            publish(plans[c].callsDone, index + 1);
        }
    } else {
        planChannels(frameCount);
        long long job;
        while (takeJob(jobsPlanned, false, job))
            runChannelJob(job);
        for (ChannelPlan& plan : plans)
            awaitOrRaise(plan.callsDone, index + 1);
        // The first failing channel in processing order is the one a single thread meets.
        for (ChannelPlan& plan : plans) {
            if (plan.failure) {
                char* message = plan.failure;
                plan.failure = nullptr;
                halt(message);
                raiseIfHalted();
            }
        }
        resolveStart(callEnd, index);
        synth.drawSequences() = callEnd.sequences;
    }
    guard.completed = true;
}

void PipelinedRender::planChannels(int frameCount)
{
    const EngineSequences start = synth.drawSequences();
    int anchor[sequenceCount] = {-1, -1, -1};
    DrawCounts since;
    auto plan = [&](ChannelPlan& step) {
        for (int k = 0; k < sequenceCount; k++)
            step.anchor[k] = anchor[k];
        step.sinceAnchor = since;
        // Right for every sequence without an anchor; the others are taken from it later.
        step.sequences = skipped(start, since);
    };
    for (size_t c = 0; c < channelSteps.size(); c++) {
        ChannelPlan& step = plans[c];
        step.uncounted = channelSteps[c].channel->countDraws(frameCount, step.draws);
        plan(step);
        since += step.draws;
        for (int k = 0; k < sequenceCount; k++) {
            if (step.uncounted & (1u << k)) {
                anchor[k] = static_cast<int>(c);
                since.draws[k] = 0;
            }
        }
    }
    // The call's end draws from every sequence, so it waits for every anchor.
    plan(callEnd);
    callEnd.uncounted = (1u << sequenceCount) - 1;
    publish(jobsPlanned, jobsPlanned + static_cast<long long>(channelSteps.size()));
}

bool PipelinedRender::resolveStart(ChannelPlan& plan, long long call)
{
    for (int k = 0; k < sequenceCount; k++) {
        const int a = plan.anchor[k];
        // A channel that does not draw from the sequence leaves it alone.
        if (a < 0 || (plan.draws.draws[k] == 0 && !(plan.uncounted & (1u << k))))
            continue;
        if (!awaitCount(plans[a].callsDone, call + 1))
            return false;
        Random& sequence = sequenceOf(plan.sequences, k);
        sequence = sequenceOf(plans[a].sequences, k);
        sequence.skip(plan.sinceAnchor.draws[k]);
    }
    return true;
}

bool PipelinedRender::takeJob(long long limit, bool wait, long long& job)
{
    for (;;) {
        long long taken = __atomic_load_n(&jobsTaken, __ATOMIC_ACQUIRE);
        const long long planned = __atomic_load_n(&jobsPlanned, __ATOMIC_ACQUIRE);
        if (taken < planned && taken < limit) {
            if (__atomic_compare_exchange_n(&jobsTaken, &taken, taken + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                job = taken;
                return true;
            }
            continue;
        }
        if (!wait || !awaitCount(jobsPlanned, taken + 1))
            return false;
    }
}

void PipelinedRender::runChannelJob(long long job)
{
    const long long stepCount = static_cast<long long>(channelSteps.size());
    const long long call = job / stepCount;
    const int c = static_cast<int>(job % stepCount);
    ChannelPlan& plan = plans[c];
    const ChannelStep& step = channelSteps[c];
    bool ready = awaitCount(nodeStepsDone, call * static_cast<long long>(nodeSteps.size()) + step.readersBefore) &&
                 resolveStart(plan, call);
    if (ready) {
        EngineSequences expected = skipped(plan.sequences, plan.draws);
        plan.failure = catchFailure([&] {
            X87Precision precision;
            step.channel->processDrawingFrom(currentFrames, plan.sequences);
        });
        // A count that missed a draw would give other bits without a word: fail instead.
        if (!plan.failure && !agree(plan.sequences, expected, plan.uncounted))
            plan.failure = strdup("A channel took other draws from the random sequences than its count said.");
    }
    publish(plan.callsDone, call + 1);
}

void PipelinedRender::await(bool all)
{
    if (!threaded)
        return;
    awaitOrRaise(callsDone, all ? callsHanded : callsHanded - 1);
}

void PipelinedRender::beforeNodeWrite(int channel)
{
    const int c = helperCount == 0 ? inOrderStep : stepOfChannel[channel];
    for (int j = 0; j < c; j++)
        awaitOrRaise(plans[j].callsDone, currentCall + 1);
    awaitOrRaise(nodeStepsDone, currentCall * static_cast<long long>(nodeSteps.size()) + channelSteps[c].nodesBefore);
}

void* PipelinedRender::runNodeThread(void* self)
{
    PipelinedRender& render = *static_cast<PipelinedRender*>(self);
    char* message = catchFailure([&render] { render.runNodes(); });
    if (message)
        render.halt(message);
    return nullptr;
}

void* PipelinedRender::runHelperThread(void* self)
{
    static_cast<PipelinedRender*>(self)->runHelper();
    return nullptr;
}

void PipelinedRender::runHelper()
{
    long long job;
    while (takeJob(LLONG_MAX, true, job))
        runChannelJob(job);
}

void PipelinedRender::runNodes()
{
    for (long long index = 0;; index++) {
        if (!awaitCount(callsHanded, index + 1))
            return;
        if (!processNodes(calls[index % 2], index))
            return;
        publish(callsDone, index + 1);
    }
}

bool PipelinedRender::processNodes(const Call& call, long long index)
{
    X87Precision precision;
    synth.clearBlocks(call.stereoOut, call.frameCount);
    Synth::readTapesAhead(call.readAhead, call.readAheadCount, call.frameCount);
    int channelsReady = 0;
    for (const NodeStep& step : nodeSteps) {
        for (; channelsReady < step.channelsBefore; channelsReady++)
            if (!awaitCount(plans[channelsReady].callsDone, index + 1))
                return false;
        if (step.chain < 0)
            step.node->process(call.frameCount);
        else
            synth.addToStereo(step.chain, call.stereoOut, call.frameCount);
        publish(nodeStepsDone, nodeStepsDone + 1);
    }
    return true;
}

bool PipelinedRender::awaitCount(const long long& counter, long long target)
{
    for (int spins = 0; spins < spinsBeforeSleep; spins++) {
        if (__atomic_load_n(&counter, __ATOMIC_ACQUIRE) >= target)
            return true;
        if (__atomic_load_n(&halted, __ATOMIC_ACQUIRE))
            return false;
        __builtin_ia32_pause();
    }
    // A sleeper names its counter before it looks again, and a publisher stores before it
    // looks at the slots (both in one total order), so one of them sees the other. The target
    // is stored before the counter that makes the slot count.
    std::unique_lock<std::mutex> sleeping(sleepLock);
    Sleeper* slot = &sleepSlots[0];
    while (slot->counter)
        slot++;
    __atomic_store_n(&slot->target, target, __ATOMIC_SEQ_CST);
    __atomic_store_n(&slot->counter, &counter, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&counter, __ATOMIC_SEQ_CST) < target && !__atomic_load_n(&halted, __ATOMIC_SEQ_CST))
        wakeUp.wait(sleeping);
    __atomic_store_n(&slot->counter, static_cast<const long long*>(nullptr), __ATOMIC_SEQ_CST);
    return __atomic_load_n(&counter, __ATOMIC_ACQUIRE) >= target;
}

void PipelinedRender::awaitOrRaise(const long long& counter, long long target)
{
    if (!awaitCount(counter, target))
        raiseIfHalted();
}

void PipelinedRender::publish(long long& counter, long long value)
{
    __atomic_store_n(&counter, value, __ATOMIC_SEQ_CST);
    for (const Sleeper& slot : sleepSlots) {
        if (__atomic_load_n(&slot.counter, __ATOMIC_SEQ_CST) == &counter &&
            __atomic_load_n(&slot.target, __ATOMIC_SEQ_CST) <= value) {
            std::lock_guard<std::mutex> waking(sleepLock);
            wakeUp.notify_all();
            return;
        }
    }
}

void PipelinedRender::halt(char* message)
{
    // The first failure is the one reported.
    char* none = nullptr;
    if (message && !__atomic_compare_exchange_n(&failure, &none, message, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        free(message);
    __atomic_store_n(&halted, true, __ATOMIC_SEQ_CST);
    std::lock_guard<std::mutex> waking(sleepLock);
    wakeUp.notify_all();
}

void PipelinedRender::raiseIfHalted() const
{
    if (!__atomic_load_n(&halted, __ATOMIC_ACQUIRE))
        return;
    const char* message = __atomic_load_n(&failure, __ATOMIC_ACQUIRE);
    raiseFailure(message ? message : "The render stopped after a failure on its other thread.");
}

ORVEX_END
