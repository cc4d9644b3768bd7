#pragma once
// Sample-rate and resolution reduction: holds one input sample for a power-of-two number of
// samples and quantises it to 2^bits steps per unit, truncating the magnitude.
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/nodedescription.h"

ORVEX_BEGIN

class EffectDecimator : public EffectBase {
public:
    EffectDecimator();
    void process(int frameCount) override;
    void registerParameters(ParameterDestination* table) override;

    // The track record: rate, bits; both are controllers.
    static const NodeDescription description;

    // Read once per process call, so a controller change lands at the next call.
    float rate; // hold period floor(2^((1 - rate) * 10)): 1 at rate 1, 1024 at rate 0
    float bits; // 32 or more: no quantisation

    // State.
    float heldSample;
    int holdCounter; // samples since the last capture
};

ORVEX_END
