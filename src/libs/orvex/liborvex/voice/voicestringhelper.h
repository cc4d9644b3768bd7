#pragma once
// The plucked string of a voice: a closed loop of samples, one period long, with two
// inverting reflection points half a loop apart. The lossy one passes each sample through a
// one-pole lowpass, so the tone darkens and decays. The output is read an eighth of the loop
// on either side of the lossy end, where the pluck shape has its peaks.
#include "liborvex/math/floatbits.h"
#include "liborvex/track/patch.h"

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
    // Advances the string by one sample and returns its output; inline, as the voice runs it
    // at every sample.
    float tick()
    {
        float y;
        ticks(&y, 1);
        return y;
    }
    // m ticks, their outputs into out. The state lives in locals for the run, so the stores
    // into the loop do not send it through memory at every tick.
    void ticks(float* out, int m);

    const Patch* patch; // stringCutoff and stringFilterMix are read on every tick
    int length;
    float loop[storageLength];
    float* endA; // lossy reflection
    float* endB; // lossless reflection
    float x1;
    float y1;
    // The lowpass coefficients d / (1 + d) and (1 - d) / (1 + d) of the cutoff d whose bits
    // are cutoffBits: two divisions only when the cutoff changes. They start as those of 0.
    unsigned cutoffBits;
    float a;
    float b;

private:
    void updateCoefficients(float d)
    {
        const unsigned bits = bitsOf(d);
        if (bits == cutoffBits)
            return;
        cutoffBits = bits;
        a = d / (1.0f + d);
        b = (1.0f - d) / (1.0f + d);
    }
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

inline void VoiceStringHelper::ticks(float* out, int m)
{
    const float d = patch->stringCutoff;
    const float mix = patch->stringFilterMix;
    updateCoefficients(d);
    const float ca = a;
    const float cb = b;
    const float keep = 1.0f - mix;
    float previousIn = x1;
    float previousOut = y1;
    float* lossy = endA;
    float* lossless = endB;
    const int e = length / 8;
    for (int j = 0; j < m; j++) {
        // The lossy end inverts its sample, then stores it through the lowpass mix.
        const float s = -*lossy;
        const float y = (s * ca + previousIn * ca) + previousOut * cb;
        previousIn = s;
        previousOut = y;
        *lossy = s * mix + keep * y;
        lossy = next(lossy);

        *lossless = -*lossless;
        lossless = next(lossless);

        const int at = static_cast<int>(lossy - loop);
        int after = at + e;
        if (after >= length)
            after -= length;
        int before = at - e;
        if (before < 0)
            before += length;
        out[j] = loop[after] + loop[before];
    }
    x1 = previousIn;
    y1 = previousOut;
    endA = lossy;
    endB = lossless;
}

ORVEX_END
