// Fuzz target: a block as the engine takes it, then a few thousand frames rendered in both
// variants. The player variant must refuse or play every block without a crash, a leak or
// undefined behaviour; the mini variant gets what the tool gives it (a block the player
// variant has loaded and played through the same calls, without a fault found at playback).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engines/enginerender.h"
#include "format/trackblock.h"

using namespace OrvexTool;

namespace {

// Calls of the render, in frames: one short, one of a typical streaming fill, one whole block.
constexpr int renderCalls[] = {1, 220, 2205, 8820};
// Each tape echo holds a 10-second tape (1.7 MB): more nodes than this only measure the
// machine's memory, and the engine takes them as it takes fewer.
constexpr size_t effectNodeLimit = 200;

bool heavy(const TrackBlock& block)
{
    size_t effects = 0;
    for (int k = 0; k < channelCount; ++k)
        if (block.hasChain(k))
            for (const NodeRecord& node : block.chains[k].nodes)
                effects += node.type != Orvex::nodeChannel && node.type != Orvex::nodeChannelMix;
    return effects > effectNodeLimit;
}

bool renders(EngineRender& engine)
{
    std::vector<float> stereo(2 * 8820);
    try {
        for (int frames : renderCalls)
            engine.render(stereo.data(), frames);
    } catch (const EngineError&) {
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TrackBlock block;
    try {
        block = readBlock(data, size);
    } catch (const BlockError&) {
    }
    if (heavy(block))
        return 0;
    std::unique_ptr<EngineRender> full;
    try {
        full = loadFullEngine(data, size);
    } catch (const EngineError&) {
        return 0;
    }
    if (!renders(*full) || !playbackFaults(block).empty())
        return 0;
    std::unique_ptr<EngineRender> mini = loadMiniEngine(data, size);
    renders(*mini);
    return 0;
}
