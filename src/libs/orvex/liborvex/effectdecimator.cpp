#include "liborvex/effectdecimator.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

EffectDecimator::EffectDecimator()
    : EffectBase(nodeDecimator, 1), rate(1.0f), bits(4.0f), heldSample(0), holdCounter(0)
{
}

void EffectDecimator::process(int frameCount)
{
    const float* in = inputs[0]->output.data();
    float* out = output.data();
    float scale = fpow(2.0f, bits);
    float exponent = (1.0f - rate) * 10.0f;
    // Saturates for a huge period; the counter is reset on reaching it, so it never overflows.
    int period = toInt(floorF(fpow(2.0f, exponent)));

    // Parameters and state in locals for the call: the output block's stores cannot touch them.
    const bool quantise = bits < 32.0f;
    float held = heldSample;
    int counter = holdCounter;
    for (int j = 0; j < frameCount; j++) {
        float x = in[j];
        counter += 1;
        if (counter >= period) {
            held = x;
            counter = 0;
        }
        float u = held;
        if (quantise) {
            // Truncating the magnitude treats both signs alike.
            float sign = 1.0f;
            if (u < 0) {
                sign = -1.0f;
                u = -u;
            }
            u = floorF(u * scale) / scale * sign;
        }
        out[j] = u;
    }
    heldSample = held;
    holdCounter = counter;
}

void EffectDecimator::registerParameters(ParameterDestination* table)
{
    registerControllers(table, *this, description);
}

namespace {

// Below -149 bits the grid step 2^bits rounds to 0 and every sample becomes 0 / 0.
const NodeField decimatorFields[] = {
    {"rate", offsetof(EffectDecimator, rate)},
    {"bits", offsetof(EffectDecimator, bits), -149.0f},
};

const NodeController decimatorControllers[] = {
    {0, 0, 1, 0},  // rate
    {1, 1, 32, 0}, // bits
};

} // namespace

const NodeDescription EffectDecimator::description =
    describeEffect<EffectDecimator>(nodeDecimator, decimatorFields, decimatorControllers);

ORVEX_END
