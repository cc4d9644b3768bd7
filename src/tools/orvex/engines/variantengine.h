/*
 * Adapts one Synth and the Track loaded into it to the EngineRender interface. Calls to render go
 * straight to the synth until renderOnThreads creates a pipeline over that same synth; from then
 * on they go through the pipeline, until renderOnOneThread removes it. The measuring methods read
 * the node blocks and gains the last call left in the synth, so they need that call to be
 * finished.
 */
#pragma once
// The engine behind EngineRender under the variant of the source that includes this header:
// internal linkage gives fullengine.cpp and miniengine.cpp each their own copy.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engines/enginerender.h"
#include "liborvex/math/pcm16.h"
#include "engines/pipelinedrender.h"
#include "liborvex/track/track.h"
#include "commands/renderstats.h"
#include "engines/nonfinitescan.h"

namespace OrvexTool {

namespace {

class VariantEngine : public EngineRender {
public:
    VariantEngine(const unsigned char* block, size_t length) : track(block, length, synth) { }
    void render(float* stereo, int frameCount) override
    {
        if (pipeline)
            pipeline->render(stereo, frameCount);
        else
            synth.render(stereo, frameCount);
    }
    void renderOnThreads(int threads) override { pipeline = std::make_unique<Orvex::PipelinedRender>(synth, threads); }
    void await(bool all) override
    {
        // Without a pipeline, render has finished its block by the time it returns, so there is
        // nothing to wait for.
        if (pipeline)
            pipeline->await(all);
    }
    void renderOnOneThread() override
    {
        // The pipeline's destructor halts its threads rather than finishing their work, so calls
        // still in flight must complete first.
        await(true);
        pipeline.reset();
    }
    // The output conversion of the programs.
    void toS16(const float* in, int16_t* out, size_t count) const override
    {
        Orvex::toPcm16Block(in, out, static_cast<int>(count));
    }
    void voiceCounts(int* counts) override { countVoices(synth, counts); }
    bool queueLiveEvent(int command, int channel, int key, int value, int frame) override
    {
        // Checked before the casts below, which would wrap: 256 would turn into 0 and pass as
        // another event.
        if (!isByte(command) || !isByte(channel) || !isByte(key) || !isByte(value))
            return false;
        Orvex::Event event = {static_cast<unsigned char>(command), static_cast<unsigned char>(channel),
                              static_cast<unsigned char>(key), static_cast<unsigned char>(value), 0};
        return synth.queueLiveEvent(event, frame);
    }
    unsigned droppedLiveEvents() const override { return synth.droppedLiveEvents(); }
    void reserveLiveVoices(int count) override { synth.reserveLiveVoices(count); }
    void chainPeaks(int frameCount, float* peaks) override
    {
        for (int i = 0; i < Orvex::channelCount; i++) {
            Orvex::Chain& chain = synth.getChain(i);
            if (chain.isEmpty()) {
                peaks[i] = -1.0f;
                continue;
            }
            const auto* mix = static_cast<const Orvex::ChannelMix*>(chain[0]);
            // One pass covers both sides: gains of -0.5 and 0.25 give 0.5, so a sample of -0.8
            // counts as 0.4.
            const float gain = std::max(std::fabs(mix->leftGain), std::fabs(mix->rightGain));
            float peak = 0.0f;
            for (int j = 0; j < frameCount; j++) {
                const float x = std::fabs(mix->output.data()[j] * gain);
                // Negated so that a NaN, which fails every comparison, enters the branch too;
                // infinity is then stored as NaN as well.
                if (!(x <= peak))
                    peak = std::isfinite(x) ? x : NAN;
                if (std::isnan(peak))
                    break;
            }
            peaks[i] = peak;
        }
    }
    int nonFiniteChain(int frameCount, int& frame) override { return firstNonFiniteChain(synth, frameCount, frame); }

private:
    static bool isByte(int x) { return x >= 0 && x <= 255; }

    Orvex::Synth synth; // before track: the track loads into it
    Orvex::Track track;
    std::unique_ptr<Orvex::PipelinedRender> pipeline; // after synth: it stops before the engine goes
};

} // namespace

} // namespace OrvexTool
