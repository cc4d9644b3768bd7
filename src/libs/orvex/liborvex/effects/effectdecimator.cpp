#include "liborvex/effects/effectdecimator.h"

#include "liborvex/math/floatbits.h"
#include "liborvex/policy.h"

#include <stdint.h>
#include <xmmintrin.h>

ORVEX_BEGIN

EffectDecimator::EffectDecimator()
    : EffectBase(nodeDecimator, 1), rate(1.0f), bits(4.0f), heldSample(0), holdCounter(0)
{
}

namespace {

// The grid of one call: 2^bits steps per unit. Where the step count is a power of two in the
// normal range, its reciprocal is exact too, and u / scale and u * inverse round the same exact
// value, so the division becomes a product.
struct Grid {
    float scale;
    float inverse;
    bool exactInverse;
};

Grid gridOf(float scale)
{
    const uint32_t bits = bitsOf(scale);
    uint32_t exponent = bits >> 23; // the sign is 0 for a power of two
    bool powerOfTwo = (bits & 0x7fffffu) == 0 && exponent >= 1 && exponent <= 254;
    return {scale, 1.0f / scale, powerOfTwo};
}

// Truncating the magnitude treats both signs alike: a sample below 0 is negated, put on the
// grid and multiplied by -1 (-0 is not below 0 and keeps its sign). The sign flips by a mask,
// not a branch: a sample's sign is the signal's whim.
inline float onGrid(float u, const Grid& grid)
{
    const __m128 signBit = _mm_set_ss(-0.0f);
    __m128 x = _mm_set_ss(u);
    __m128 flip = _mm_and_ps(_mm_cmplt_ss(x, _mm_setzero_ps()), signBit);
    float magnitude = _mm_cvtss_f32(_mm_xor_ps(x, flip));
    float sign = _mm_cvtss_f32(_mm_xor_ps(_mm_set_ss(1.0f), flip));
    float steps = floorF(magnitude * grid.scale);
    return (grid.exactInverse ? steps * grid.inverse : steps / grid.scale) * sign;
}

} // namespace

void EffectDecimator::process(int frameCount)
{
    const float* in = inputs[0]->output.data();
    float* out = output.data();
    const Grid grid = gridOf(fpow(2.0f, bits));
    float exponent = (1.0f - rate) * 10.0f;
    // Saturates for a huge period; the counter is reset on reaching it, so it never overflows.
    int period = toInt(floorF(fpow(2.0f, exponent)));

    // Parameters and state in locals for the call: the output block's stores cannot touch them.
    const bool quantise = bits < 32.0f;
    if (period <= 1 && frameCount > 0) {
        // Every sample is captured (the counter, never negative, reaches the period at once).
        if (quantise) {
            for (int j = 0; j < frameCount; j++)
                out[j] = onGrid(in[j], grid);
        } else {
            for (int j = 0; j < frameCount; j++)
                out[j] = in[j];
        }
        heldSample = in[frameCount - 1];
        holdCounter = 0;
        return;
    }
    // A sample is captured when the count of samples since the last capture, one more for
    // this sample, reaches the period; until then the held value repeats, put on the grid once.
    float held = heldSample;
    int counter = holdCounter;
    for (int j = 0; j < frameCount;) {
        int waiting = period - 1 - counter;
        if (waiting <= 0) {
            held = in[j];
            counter = 0;
            out[j] = quantise ? onGrid(held, grid) : held;
            j++;
            continue;
        }
        int run = waiting < frameCount - j ? waiting : frameCount - j;
        float value = quantise ? onGrid(held, grid) : held;
        for (int end = j + run; j < end; j++)
            out[j] = value;
        counter += run;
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
    describeEffect<EffectDecimator>(nodeDecimator, "decimator", "crush", decimatorFields, decimatorControllers);

ORVEX_END
