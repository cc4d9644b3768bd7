// The mini variant of the engine, behind EngineRender. Built with ORVEX_MINI=1 and without
// exceptions, like the miniplayer's engine.
#include "variantengine.h"

namespace OrvexTool {

std::unique_ptr<EngineRender> loadMiniEngine(const unsigned char* block, size_t length)
{
    return std::make_unique<VariantEngine>(block, length);
}

} // namespace OrvexTool
