#include "liborvex/playback/synth.h"

#include "liborvex/effects/effecttapeecho.h"
#include "liborvex/effects/tapereads.h"
#include "liborvex/math/lanes.h"
#include "liborvex/voice/voice.h"
#include "liborvex/math/x87precision.h"

#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <stdint.h>
#include <string.h>

ORVEX_BEGIN

Synth::Synth(int liveEventCapacity) : liveRing(liveEventCapacity), liveSchedule(static_cast<int>(liveRing.size))
{
    // In channel order: each channel's LFOs take their first values in turn.
    for (int i = 0; i < channelCount; i++) {
        channels[i].attach(this, i, sequences);
        channelMixes[i].synth = this;
        for (int b = 0; b < busCount; b++)
            channelMixes[i].busInputs[b] = channels[firstBusChannel + b].output.data();
    }
    updateParameterTable();
}

Synth::~Synth() = default;

void Synth::render(float* stereoOut, int frameCount)
{
    EngineLock lock(mutex);
    X87Precision precision;
    takeLiveEvents(frameCount);
    clearBlocks(stereoOut, frameCount);
    const bool sumAtEnd = !plainPaths && mixesLastTheCall();
    if (!plainPaths) {
        EffectTapeEcho* echoes[readAheadCapacity];
        readTapesAhead(echoes, echoesFreeToReadAhead(frameCount, echoes), frameCount);
    }
    for (int i = 0; i < channelCount; i++) {
        Chain& chain = chains[i];
        for (int n = chain.Size() - 1; n >= 0; n--)
            chain[n]->process(frameCount);
        if (!chain.isEmpty() && !sumAtEnd)
            addToStereo(i, stereoOut, frameCount);
    }
    if (sumAtEnd)
        addAllToStereo(stereoOut, frameCount);
}

// Whether every chain's mix keeps its block until the call ends: no later chain lists it
// again (which would process it anew).
bool Synth::mixesLastTheCall()
{
    for (int i = 0; i < channelCount; i++) {
        if (chains[i].isEmpty())
            continue;
        const EffectBase* mix = chains[i][0];
        for (int k = i + 1; k < channelCount; k++)
            for (int n = 0; n < chains[k].Size(); n++)
                if (chains[k][n] == mix)
                    return false;
    }
    return true;
}

int Synth::echoesFreeToReadAhead(int frameCount, EffectTapeEcho** echoes)
{
    int count = 0;
    // How many places list each node.
    for (Chain& chain : chains)
        for (int n = 0; n < chain.Size(); n++)
            chain[n]->listings = 0;
    for (Chain& chain : chains)
        for (int n = 0; n < chain.Size(); n++)
            chain[n]->listings++;
    for (const Chain& chain : chains) {
        for (int n = 0; n < chain.Size() && count < readAheadCapacity; n++) {
            if (chain[n]->type != nodeTapeEcho)
                continue;
            EffectTapeEcho* echo = static_cast<EffectTapeEcho*>(chain[n]);
            if (echo->listings == 1)
                echoes[count++] = echo;
        }
    }
    // Reading side by side pays from two echoes on.
    if (count < 2)
        return 0;
    // A controller change of the call that reaches an echo's read side takes it out: its
    // reads must see the change where the chains' order puts it.
    for (const Channel& channel : channels) {
        channel.visitControllersOfCall(frameCount, [&](const Event& event) {
            if (event.channel >= instrumentChannelCount || event.key >= parameterTableSize)
                return;
            const void* target = parameterTable[event.key].targets[event.channel];
            int kept = 0;
            for (int e = 0; e < count; e++)
                if (!echoes[e]->readsTarget(target))
                    echoes[kept++] = echoes[e];
            count = kept;
        });
    }
    return count;
}

void Synth::readTapesAhead(EffectTapeEcho* const* echoes, int count, int frameCount)
{
    EffectTapeEcho* reading[readAheadCapacity];
    int kept = 0;
    for (int e = 0; e < count; e++)
        if (echoes[e]->readsAheadOver(frameCount))
            reading[kept++] = echoes[e];
    if (kept >= 2)
        readTapesSideBySide(reading, kept, frameCount);
}

#if defined(__x86_64__)
// The sums of addAllToStereo, eight frames at a time in AVX2 registers (each frame's sum the
// same additions in the same order); returns the frames done.
__attribute__((target("avx2"))) int Synth::addTermsAvx2(const StereoTerm* terms, int count, float* stereoOut,
                                                       int frameCount)
{
    int j = 0;
    for (; j + 8 <= frameCount; j += 8) {
        // Frames 0, 1, 4, 5 in `low` and 2, 3, 6, 7 in `high`, left and right side by side.
        __m256 low = _mm256_setzero_ps();
        __m256 high = _mm256_setzero_ps();
        for (int c = 0; c < count; c++) {
            const StereoTerm& term = terms[c];
            const __m256 x = _mm256_loadu_ps(term.mono + j);
            const __m256 l = _mm256_mul_ps(x, _mm256_set1_ps(term.left));
            const __m256 r = _mm256_mul_ps(x, _mm256_set1_ps(term.right));
            low = _mm256_add_ps(low, _mm256_unpacklo_ps(l, r));
            high = _mm256_add_ps(high, _mm256_unpackhi_ps(l, r));
        }
        _mm256_storeu_ps(stereoOut + 2 * j, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(stereoOut + 2 * j + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    return j;
}
#else
int Synth::addTermsAvx2(const StereoTerm*, int, float*, int) { return 0; }
#endif

// The chains' sums of addToStereo in one pass: each frame's left and right, from the +0 of
// the cleared block, take chain after chain in index order, so every frame gets the same
// additions in the same order, while the stereo block is written once.
void Synth::addAllToStereo(float* stereoOut, int frameCount)
{
    int count = 0;
    for (int i = 0; i < channelCount; i++) {
        if (chains[i].isEmpty())
            continue;
        const ChannelMix* mix = static_cast<ChannelMix*>(chains[i][0]);
        stereoTerms[count++] = {mix->output.data(), mix->leftGain, mix->rightGain,
                                _mm_set1_ps(mix->leftGain), _mm_set1_ps(mix->rightGain)};
    }
    int j = wideLanePath() == WideLanePath::Avx2 ? addTermsAvx2(stereoTerms, count, stereoOut, frameCount) : 0;
    for (; j + 4 <= frameCount; j += 4) {
        __m128 low = _mm_setzero_ps();
        __m128 high = _mm_setzero_ps();
        for (int c = 0; c < count; c++) {
            const StereoTerm& term = stereoTerms[c];
            const __m128 x = _mm_loadu_ps(term.mono + j);
            const __m128 l = _mm_mul_ps(x, term.leftLanes);
            const __m128 r = _mm_mul_ps(x, term.rightLanes);
            low = _mm_add_ps(low, _mm_unpacklo_ps(l, r));
            high = _mm_add_ps(high, _mm_unpackhi_ps(l, r));
        }
        _mm_storeu_ps(stereoOut + 2 * j, low);
        _mm_storeu_ps(stereoOut + 2 * j + 4, high);
    }
    for (; j < frameCount; j++) {
        float left = 0.0f;
        float right = 0.0f;
        for (int c = 0; c < count; c++) {
            const StereoTerm& term = stereoTerms[c];
            left += term.mono[j] * term.left;
            right += term.mono[j] * term.right;
        }
        stereoOut[2 * j] = left;
        stereoOut[2 * j + 1] = right;
    }
}

bool Synth::queueLiveEvent(const Event& event, int frame)
{
    if (event.channel >= instrumentChannelCount)
        return false;
    return liveRing.push({event, frame});
}

void Synth::takeLiveEvents(int frameCount)
{
    // A call of no frames leaves them for the next one.
    if (frameCount > 0)
        liveSchedule.take(liveRing, frameCount);
    for (int c = 0; c < instrumentChannelCount; c++) {
        channels[c].liveEvents = liveSchedule.of(c);
        channels[c].liveEventCount = frameCount > 0 ? liveSchedule.countOf(c) : 0;
    }
}

void Synth::reserveLiveVoices(int count)
{
    for (int c = 0; c < instrumentChannelCount; c++) {
        Channel& channel = channels[c];
        if (!channel.disabled)
            channel.voicePool.reserve(channel.patch, channel.voicePool.slotCount() + count);
    }
}

void Synth::clearBlocks(float* stereoOut, int frameCount)
{
    memset(stereoOut, 0, sizeof(float) * 2 * static_cast<size_t>(frameCount));
    for (int i = firstBusChannel; i < channelCount; i++)
        memset(channels[i].output.data(), 0, sizeof(float) * static_cast<size_t>(frameCount));
}

void Synth::addToStereo(int i, float* stereoOut, int frameCount)
{
    ChannelMix* mix = static_cast<ChannelMix*>(chains[i][0]);
    // The gains in locals: the stores into the stereo block cannot change them.
    const float* mono = mix->output.data();
    const float left = mix->leftGain;
    const float right = mix->rightGain;
    // Two frames at a time: x left and x right of four samples, side by side, then paired.
    const __m128 leftLanes = _mm_set1_ps(left);
    const __m128 rightLanes = _mm_set1_ps(right);
    int j = 0;
    for (; j + 4 <= frameCount; j += 4) {
        const __m128 x = _mm_loadu_ps(mono + j);
        const __m128 l = _mm_mul_ps(x, leftLanes);
        const __m128 r = _mm_mul_ps(x, rightLanes);
        float* at = stereoOut + 2 * j;
        _mm_storeu_ps(at, _mm_add_ps(_mm_loadu_ps(at), _mm_unpacklo_ps(l, r)));
        _mm_storeu_ps(at + 4, _mm_add_ps(_mm_loadu_ps(at + 4), _mm_unpackhi_ps(l, r)));
    }
    for (; j < frameCount; j++) {
        float x = mono[j];
        stereoOut[2 * j] += x * left;
        stereoOut[2 * j + 1] += x * right;
    }
}

// Rebuilds the table from the current channels and chains: the patch controllers first,
// then the nodes of chain 0 to 21, each chain from node 0 upward, so a later registration
// replaces an earlier one entry by entry.
void Synth::updateParameterTable()
{
    PatchRecord* patches[instrumentChannelCount];
    for (int i = 0; i < instrumentChannelCount; i++)
        patches[i] = &channels[i].patch;
    resetParameterTable(parameterTable, patches);
    for (int i = 0; i < channelCount; i++) {
        Chain& chain = chains[i];
        for (int n = 0; n < chain.Size(); n++)
            chain[n]->registerParameters(parameterTable);
    }
}

// A controller's target that lies outside the changing channel's patch is a node's parameter.
static bool aimsAtNode(const void* target, const Patch& patch)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(target);
    const uintptr_t start = reinterpret_cast<uintptr_t>(&patch);
    return target && !(at >= start && at < start + sizeof(Patch));
}

void Synth::controllerChange(int channel, int controller, int value)
{
    // Only instrument channels have targets, and the table ends at 159.
    if (channel < 0 || channel >= instrumentChannelCount || controller < 0 || controller >= parameterTableSize)
        return;
    const ParameterDestination& destination = parameterTable[controller];
    if (nodeWriteGate && aimsAtNode(destination.targets[channel], channels[channel].patch))
        nodeWriteGate->beforeNodeWrite(channel);
    destination.apply(channel, value);
}

void Synth::noteOn(int channel, int key, float velocity, int voiceArg)
{
    channels[channel].noteOn(key, velocity, voiceArg);
}

void Synth::noteOff(int channel, int key, int voiceArg) { channels[channel].noteOff(key, voiceArg); }

ORVEX_END
