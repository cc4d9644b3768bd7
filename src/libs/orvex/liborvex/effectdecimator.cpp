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

    for (int j = 0; j < frameCount; j++) {
        float x = in[j];
        holdCounter += 1;
        if (holdCounter >= period) {
            heldSample = x;
            holdCounter = 0;
        }
        float u = heldSample;
        if (bits < 32.0f) {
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
}

void EffectDecimator::registerParameters(ParameterDestination* table)
{
    ParameterDestination* entry = table + firstControllerIndex;
    entry[0].configureForAllChannels(0, 1, &rate);
    entry[1].configureForAllChannels(1, 32, &bits);
}

ORVEX_END
