#pragma once
// The engine behind EngineRender under the variant of the source that includes this header:
// internal linkage gives fullengine.cpp and miniengine.cpp each their own copy.
#include <cstddef>
#include <cstdint>

#include "enginerender.h"
#include "liborvex/pcm16.h"
#include "liborvex/track.h"
#include "renderstats.h"

namespace OrvexTool {

namespace {

class VariantEngine : public EngineRender {
public:
    VariantEngine(const unsigned char* block, size_t length) : track(block, length, synth) { }
    void render(float* stereo, int frameCount) override { synth.render(stereo, frameCount); }
    // The output conversion of the programs.
    void toS16(const float* in, int16_t* out, size_t count) const override
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = Orvex::toPcm16(in[i]);
    }
    void voiceCounts(int* counts) override { countVoices(synth, counts); }

private:
    Orvex::Synth synth; // before track: the track loads into it
    Orvex::Track track;
};

} // namespace

} // namespace OrvexTool
