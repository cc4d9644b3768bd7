/*
 * Gathers the figures of a render and prints them. addBlock must see the blocks in track order,
 * because it keeps the first non-finite frame and the last sounding one; print only reads the
 * totals and can come after the last block.
 */
#include "commands/renderstats.h"

#include <cmath>

namespace OrvexTool {

void RenderStats::addBlock(const float* stereo, int frameCount, int64_t at, const int* voiceCounts)
{
    for (int i = 0; i < 2 * frameCount; ++i) {
        float magnitude = std::fabs(stereo[i]);
        // Skipped before the comparisons below, since an infinity would count as clipped and stay
        // the peak for good.
        if (!std::isfinite(magnitude)) {
            // Two floats make a frame: index 7 of a block at frame 1,000 lies in frame 1,003.
            if (nonFiniteSamples++ == 0)
                firstNonFiniteFrame = at + i / 2;
            continue;
        }
        if (magnitude > 1.0f)
            ++clippedSamples;
        if (magnitude > peak)
            peak = magnitude;
    }
    frames += frameCount;
    bool sounding = false;
    for (int c = 0; c < statsChannelCount; ++c) {
        if (voiceCounts[c] > peakVoices[c])
            peakVoices[c] = voiceCounts[c];
        sounding = sounding || voiceCounts[c] > 0;
    }
    // `frames` already includes this block, so the block's end is stored.
    if (sounding)
        lastVoiceFrame = frames;
}

void RenderStats::print(std::FILE* out, const std::string& nonFiniteSource) const
{
    int64_t samples = 2 * frames;
    // Silence prints as -inf instead of taking the logarithm of 0.
    std::fprintf(out, "peak level: %.6f (%.2f dBFS)\n", peak, peak > 0 ? 20.0 * std::log10(peak) : -INFINITY);
    std::fprintf(out, "clipped samples: %lld of %lld (%.4f %%)\n", static_cast<long long>(clippedSamples),
                 static_cast<long long>(samples), samples ? 100.0 * clippedSamples / samples : 0.0);
    std::fprintf(out, "samples not finite (NaN, infinity): %lld of %lld (%.4f %%)",
                 static_cast<long long>(nonFiniteSamples), static_cast<long long>(samples),
                 samples ? 100.0 * nonFiniteSamples / samples : 0.0);
    if (nonFiniteSamples)
        std::fprintf(out, ", the first at %.3f s, from %s", firstNonFiniteFrame / 44100.0,
                     nonFiniteSource.empty() ? "the sum of the channels" : nonFiniteSource.c_str());
    std::fprintf(out, "\n");
    std::fprintf(out, "peak voices per channel:");
    for (int c = 0; c < statsChannelCount; ++c)
        if (peakVoices[c] > 0)
            std::fprintf(out, " %d:%d", c, peakVoices[c]);
    std::fprintf(out, "\n");
    std::fprintf(out, "last voice ended: %.3f s (of %.3f s rendered)\n", lastVoiceFrame / 44100.0, frames / 44100.0);
}

} // namespace OrvexTool
