// The player variant of the engine, behind EngineRender.
#include <string>

#include "terminaltext.h"
#include "variantengine.h"

namespace OrvexTool {

namespace {

// The player variant's checks throw as the track plays; the tool reports them as EngineError.
class FullEngine : public VariantEngine {
public:
    using VariantEngine::VariantEngine;
    // EngineError keeps its own copy of the text, so the message outlives fault. Other exception
    // types pass through unchanged.
    void render(float* stereo, int frameCount) override
    {
        try {
            VariantEngine::render(stereo, frameCount);
        } catch (const Exception& fault) {
            throw EngineError(oneLine(fault.what()));
        }
    }
    // Once rendering runs on two threads, a block is complete only after it is awaited, so faults
    // are translated here as well as in render.
    void await(bool all) override
    {
        try {
            VariantEngine::await(all);
        } catch (const Exception& fault) {
            throw EngineError(oneLine(fault.what()));
        }
    }
};

} // namespace

// Loading happens in the constructor, where FullEngine's own overrides can't catch a fault, so it
// is translated here. Running out of memory becomes an EngineError too, so callers handle both
// causes as one type.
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
