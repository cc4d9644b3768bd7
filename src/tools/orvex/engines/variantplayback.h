#pragma once
// The Player behind PlaybackEngine under the variant of the source that includes this
// header: internal linkage gives fullengine.cpp and miniengine.cpp each their own copy.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "liborvex/playback/player.h"
#include "platform/window.h"
#include "engines/nonfinitescan.h"
#include "engines/playbackengine.h"

namespace OrvexTool {

namespace {

class VariantPlayback : public PlaybackEngine, private Orvex::SampleRecorder {
public:
    VariantPlayback(const unsigned char* block, size_t length, Orvex::Platform::SoundDevice& device)
        : player(Orvex::Platform::foregroundWindow(), block, static_cast<unsigned>(length), &device)
    {
    }
    void skip(int frameCount) override
    {
        player.synth.render(scratch, frameCount);
        watch(scratch, 2 * frameCount);
    }
    void start(SampleSink& target) override
    {
        sink = &target;
        player.recorder = this;
        player.start();
    }
    const char* failure() const override { return player.failure(); }
    NonFiniteSamples nonFinite() const override
    {
        NonFiniteSamples seen;
        seen.count = nonFiniteCount.load(std::memory_order_acquire);
        if (seen.count > 0) {
            seen.firstFrame = firstNonFiniteFrame;
            seen.chain = firstNonFiniteChainIndex;
        }
        return seen;
    }

private:
    // On the streaming thread (skip runs before it starts): counts and compares, and scans
    // the mix nodes once, at the first value that is not finite; nothing allocates or waits.
    void record(const short* values, const float* samples, int count) override
    {
        watch(samples, count);
        sink->record(values, count);
    }
    // Every value rendered passes here before the next render, so a mix node's block holds
    // nothing that is not finite from an earlier call: the whole block may be scanned.
    void watch(const float* samples, int count)
    {
        int64_t found = 0;
        for (int i = 0; i < count; ++i)
            if (!std::isfinite(samples[i])) {
                if (found++ == 0 && nonFiniteCount.load(std::memory_order_relaxed) == 0) {
                    int frame;
                    firstNonFiniteFrame = framesWatched + i / 2;
                    firstNonFiniteChainIndex = firstNonFiniteChain(player.synth, Orvex::maxBlockFrames, frame);
                }
            }
        framesWatched += count / 2;
        if (found)
            nonFiniteCount.fetch_add(found, std::memory_order_release);
    }

    Orvex::Player player;
    SampleSink* sink = nullptr;
    float scratch[2 * Orvex::maxBlockFrames];
    int64_t framesWatched = 0;
    // Written once, before the count first becomes non-zero.
    int64_t firstNonFiniteFrame = -1;
    int firstNonFiniteChainIndex = -1;
    std::atomic<int64_t> nonFiniteCount{0};
};

} // namespace

} // namespace OrvexTool
