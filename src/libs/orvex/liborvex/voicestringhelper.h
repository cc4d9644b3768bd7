#pragma once
// The plucked string of a voice: a closed loop of samples, one period long, with two
// inverting reflection points half a loop apart. The lossy one passes each sample through a
// one-pole lowpass, so the tone darkens and decays. The output is read an eighth of the loop
// on either side of the lossy end, where the pluck shape has its peaks.
#include "liborvex/patch.h"

ORVEX_BEGIN

class VoiceStringHelper {
public:
    static constexpr int storageLength = 1348;

    explicit VoiceStringHelper(const Patch* patch);
    VoiceStringHelper(const VoiceStringHelper&) = delete;
    VoiceStringHelper& operator=(const VoiceStringHelper&) = delete;

    // Sets the loop length (4..674 samples) from a voice's pitch value, its phase step per sample.
    void tune(double pitch);
    // Adds a triangular displacement of height `velocity` on each half of the loop.
    void pluck(float velocity);
    // Advances the string by one sample and returns its output.
    float tick();

    const Patch* patch; // stringCutoff and stringFilterMix are read on every tick
    int length;
    float loop[storageLength];
    float* endA; // lossy reflection
    float* endB; // lossless reflection
    float x1;
    float y1;

private:
    float* next(float* element) { return element + 1 == loop + length ? loop : element + 1; }
    // Elements from `from` forward to `to`, around the loop.
    int distance(const float* from, const float* to) const
    {
        int n = static_cast<int>(to - from);
        if (n < 0)
            n += length;
        return n;
    }
};

ORVEX_END
