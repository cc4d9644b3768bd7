#pragma once
// A feed-forward compressor: RMS level detector, one-pole attack/release envelope and a
// linear gain reduction above a threshold. No side chain, look-ahead or make-up gain.
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/nodedescription.h"

#include <emmintrin.h>

ORVEX_BEGIN

// The detector's level: the square root of its mean square rounded to float. The rule takes
// the root in double (the C library's, or the x87 one in the mini variant) and rounds it to
// float: a root of at least 2 x 24 + 2 bits rounded to float is the root rounded to float at
// once, so the single-precision instruction gives the same float for every float, as
// tests/replacementchecks/replacementcheck.cpp finds, and keeps a sample's roots in flight
// where the x87 one waits for the last.
inline float detectedLevel(double meanSquare)
{
    // Rounded to float into a register whose other lanes are 0, so that nothing else waits.
    const __m128 rounded = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(meanSquare));
    return _mm_cvtss_f32(_mm_sqrt_ss(rounded));
}

class EffectCompressor : public EffectBase {
public:
    EffectCompressor();
    void process(int frameCount) override;
    void registerParameters(ParameterDestination* table) override;

    // The track record: threshold, amount, rmsTime, attackTime, releaseTime; all five are
    // controllers.
    static const NodeDescription description;

    // Read every sample.
    float threshold;   // envelope level (linear) above which the gain drops
    float amount;      // gain reduction per unit of envelope above threshold; unbounded
    // Read once per process call, so a controller change lands at the next call.
    float rmsTime;     // ms
    float attackTime;  // ms
    float releaseTime; // ms

    // State.
    float envelope;
    double meanSquare;
};

ORVEX_END
