#pragma once
// Figures for mixing a track, gathered block by block while `orvex render --stats` runs:
// peak level, the samples the 16-bit conversion clips, the samples that are not finite (NaN
// or infinity: no conversion can represent them, and the reverbs and echoes keep them), the
// most voices each channel held at once, and when the last voice was gone.
#include <cstdint>
#include <cstdio>
#include <string>

namespace OrvexTool {

constexpr int statsChannelCount = 22;

// Voices in each channel's ring, read without touching the engine: the ring is empty when
// head equals tail and holds the slots from head up to tail, wrapping at its end.
template <class SynthType>
void countVoices(SynthType& synth, int* counts)
{
    for (int i = 0; i < statsChannelCount; ++i) {
        const auto& ring = synth.getChannel(i).voices;
        long n = static_cast<long>(ring.tail - ring.head);
        if (n < 0)
            n += static_cast<long>(ring.end - ring.begin);
        counts[i] = static_cast<int>(n);
    }
}

class RenderStats {
public:
    // One rendered block: its interleaved stereo floats from track frame `at`, and the voice
    // counts after it.
    void addBlock(const float* stereo, int frameCount, int64_t at, const int* voiceCounts);
    // `nonFiniteSource` names the channel that produced the first value that is not finite.
    void print(std::FILE* out, const std::string& nonFiniteSource = "") const;

    float peak = 0; // of the finite samples
    int64_t clippedSamples = 0; // finite samples beyond +-1
    int64_t nonFiniteSamples = 0;
    int64_t firstNonFiniteFrame = -1; // in the track
    int64_t frames = 0;
    int peakVoices[statsChannelCount] = {};
    // End of the last block after which some ring still held a voice. A finished voice
    // leaves its ring at the next walk, so this is when the last voice had ended at the
    // latest, to within one block.
    int64_t lastVoiceFrame = 0;
};

} // namespace OrvexTool
