#pragma once
// A feed-forward compressor: RMS level detector, one-pole attack/release envelope and a
// linear gain reduction above a threshold. No side chain, look-ahead or make-up gain.
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/nodedescription.h"

ORVEX_BEGIN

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
