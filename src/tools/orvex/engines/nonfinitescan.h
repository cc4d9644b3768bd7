#pragma once
// Where a sample that is not finite (NaN or infinity) comes from. Every value a chain's mix
// node writes reaches the stereo sum through its gains (and 0 x infinity is NaN as well), so
// the first such value in the output shows in some mix node's block at the same frame: the
// chain that wrote it earliest, the lowest one at that frame, is where it started. A bus
// takes only what lower chains send it, so an instrument's NaN that spreads to a bus is
// still found at the instrument.
#include <cmath>

namespace OrvexTool {

constexpr int scannedChainCount = 22;

// The chain whose mix node wrote the earliest value that is not finite among the first
// frameCount frames of its block, and that frame; -1 (and frame = frameCount) when none did.
template <class SynthType>
int firstNonFiniteChain(SynthType& synth, int frameCount, int& frame)
{
    int chain = -1;
    frame = frameCount;
    for (int i = 0; i < scannedChainCount; ++i) {
        auto& nodes = synth.getChain(i);
        if (nodes.Size() == 0)
            continue;
        const float* written = nodes[0]->output.data();
        for (int j = 0; j < frame; ++j)
            if (!std::isfinite(written[j])) {
                frame = j;
                chain = i;
                break;
            }
    }
    return chain;
}

// The first of `count` floats that is not finite, or -1.
inline int firstNonFinite(const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            return i;
    return -1;
}

} // namespace OrvexTool
