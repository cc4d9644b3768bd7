// The player variant of the engine, behind EngineRender.
#include <string>

#include "enginerender.h"
#include "liborvex/track.h"
#include "renderstats.h"
#include "variantengine.h"

namespace OrvexTool {

namespace {

// The engine's messages span lines ("At <file>:<line>:\n<text>"); the tool reports one line.
std::string oneLine(const char* text)
{
    std::string line;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n' || *c == '\r') {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += *c;
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

class FullEngine : public EngineRender {
public:
    FullEngine(const unsigned char* block, size_t length) : track(block, length, synth) { }
    void render(float* stereo, int frameCount) override
    {
        try {
            synth.render(stereo, frameCount);
        } catch (const Exception& fault) {
            throw EngineError(oneLine(fault.what()));
        }
    }
    void toS16(const float* in, int16_t* out, size_t count) const override { convertToS16(in, out, count); }
    void voiceCounts(int* counts) override { countVoices(synth, counts); }

private:
    Orvex::Synth synth;
    Orvex::Track track;
};

} // namespace

std::unique_ptr<EngineRender> loadFullEngine(const unsigned char* block, size_t length)
{
    try {
        return std::make_unique<FullEngine>(block, length);
    } catch (const Exception& fault) {
        throw EngineError(oneLine(fault.what()));
    } catch (const std::bad_alloc&) {
        throw EngineError("not enough memory to load the track");
    }
}

} // namespace OrvexTool
