// The player variant of the engine, behind EngineRender and PlaybackEngine.
#include <string>

#include "terminaltext.h"
#include "variantengine.h"
#include "variantplayback.h"

namespace OrvexTool {

namespace {

// The player variant's checks throw as the track plays; the tool reports them as EngineError.
class FullEngine : public VariantEngine {
public:
    using VariantEngine::VariantEngine;
    void render(float* stereo, int frameCount) override
    {
        try {
            VariantEngine::render(stereo, frameCount);
        } catch (const Exception& fault) {
            throw EngineError(oneLine(fault.what()));
        }
    }
    void await(bool all) override
    {
        try {
            VariantEngine::await(all);
        } catch (const Exception& fault) {
            throw EngineError(oneLine(fault.what()));
        }
    }
};

// The Player's failures as EngineError, like the render's.
class FullPlayback : public VariantPlayback {
public:
    using VariantPlayback::VariantPlayback;
    void skip(int frameCount) override
    {
        try {
            VariantPlayback::skip(frameCount);
        } catch (const Exception& fault) {
            throw EngineError(oneLine(fault.what()));
        }
    }
    void start(SampleSink& sink) override
    {
        try {
            VariantPlayback::start(sink);
        } catch (const Exception& fault) {
            throw EngineError(oneLine(fault.what()));
        }
    }
};

} // namespace

std::unique_ptr<PlaybackEngine> openFullPlayback(const unsigned char* block, size_t length,
                                                 Orvex::Platform::SoundDevice& device)
{
    try {
        return std::make_unique<FullPlayback>(block, length, device);
    } catch (const Exception& fault) {
        throw EngineError(oneLine(fault.what()));
    } catch (const std::bad_alloc&) {
        throw EngineOutOfMemory();
    }
}

std::unique_ptr<EngineRender> loadFullEngine(const unsigned char* block, size_t length)
{
    try {
        return std::make_unique<FullEngine>(block, length);
    } catch (const Exception& fault) {
        throw EngineError(oneLine(fault.what()));
    } catch (const std::bad_alloc&) {
        throw EngineOutOfMemory();
    }
}

} // namespace OrvexTool
