// The mini variant of the engine, behind EngineRender. Built with ORVEX_MINI=1 and without
// exceptions, like the miniplayer's engine.
#include "enginerender.h"
#include "liborvex/track.h"
#include "renderstats.h"
#include "variantengine.h"

namespace OrvexTool {

namespace {

class MiniEngine : public EngineRender {
public:
    MiniEngine(const unsigned char* block, size_t length) : track(block, length, synth) { }
    void render(float* stereo, int frameCount) override { synth.render(stereo, frameCount); }
    void toS16(const float* in, int16_t* out, size_t count) const override { convertToS16(in, out, count); }
    void voiceCounts(int* counts) override { countVoices(synth, counts); }

private:
    Orvex::Synth synth;
    Orvex::Track track;
};

} // namespace

std::unique_ptr<EngineRender> loadMiniEngine(const unsigned char* block, size_t length)
{
    return std::make_unique<MiniEngine>(block, length);
}

} // namespace OrvexTool
