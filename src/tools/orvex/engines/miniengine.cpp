// The mini variant of the engine, behind EngineRender and PlaybackEngine. Built with ORVEX_MINI=1 and without
// exceptions, like the miniplayer's engine.
#include "engines/variantengine.h"
#include "engines/variantplayback.h"

namespace OrvexTool {

std::unique_ptr<EngineRender> loadMiniEngine(const unsigned char* block, size_t length)
{
    return std::make_unique<VariantEngine>(block, length);
}

std::unique_ptr<PlaybackEngine> openMiniPlayback(const unsigned char* block, size_t length,
                                                 Orvex::Platform::SoundDevice& device)
{
    return std::make_unique<VariantPlayback>(block, length, device);
}

} // namespace OrvexTool
