#pragma once
// The engine behind EngineRender under the variant of the source that includes this header:
// internal linkage gives fullengine.cpp and miniengine.cpp each their own copy.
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
    void renderOnTwoThreads() override { pipeline = std::make_unique<Orvex::PipelinedRender>(synth); }
    void await(bool all) override
    {
        if (pipeline)
            pipeline->await(all);
    }
    // The output conversion of the programs.
    void toS16(const float* in, int16_t* out, size_t count) const override
    {
        Orvex::toPcm16Block(in, out, static_cast<int>(count));
    }
    void voiceCounts(int* counts) override { countVoices(synth, counts); }
    int nonFiniteChain(int frameCount, int& frame) override { return firstNonFiniteChain(synth, frameCount, frame); }

private:
    Orvex::Synth synth; // before track: the track loads into it
    Orvex::Track track;
    std::unique_ptr<Orvex::PipelinedRender> pipeline; // after synth: it stops before the engine goes
};

} // namespace

} // namespace OrvexTool
