#include "liborvex/effects/effectdecimator.h"

#include "liborvex/math/floatbits.h"
#include "liborvex/policy.h"

#include <stdint.h>
#include <emmintrin.h>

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

// onGrid of four samples, lane by lane the same operations. The floor of a product m of a
// magnitude and the grid is m itself where m is whole already (from 2^23 on, and the
// infinities), a zero of either sign or NaN; below that a positive m truncates to its floor.
// A negative m, which a magnitude never gives, would need the floor proper: the caller takes
// such a group one sample at a time.
inline __m128 onGridLanes(__m128 u, const Grid& grid, bool& negativeProduct)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 flip = _mm_and_ps(_mm_cmplt_ps(u, _mm_setzero_ps()), signBit);
    const __m128 magnitude = _mm_xor_ps(u, flip);
    const __m128 sign = _mm_xor_ps(_mm_set1_ps(1.0f), flip);
    const __m128 product = _mm_mul_ps(magnitude, _mm_set1_ps(grid.scale));
    negativeProduct = _mm_movemask_ps(_mm_cmplt_ps(product, _mm_setzero_ps())) != 0;
    const __m128 fraction = _mm_and_ps(_mm_cmpgt_ps(product, _mm_setzero_ps()),
                                       _mm_cmplt_ps(product, _mm_set1_ps(8388608.0f)));
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(product));
    const __m128 steps = _mm_or_ps(_mm_and_ps(fraction, truncated), _mm_andnot_ps(fraction, product));
    const __m128 onGrid = grid.exactInverse ? _mm_mul_ps(steps, _mm_set1_ps(grid.inverse))
                                            : _mm_div_ps(steps, _mm_set1_ps(grid.scale));
    return _mm_mul_ps(onGrid, sign);
}

// Every sample captured and put on the grid: four at a time where the copy may take lanes.
void quantiseEach(const float* in, float* out, int frameCount, const Grid& grid)
{
    int j = 0;
    if (!plainPaths) {
        for (; j + 4 <= frameCount; j += 4) {
            bool negativeProduct;
            const __m128 values = onGridLanes(_mm_loadu_ps(in + j), grid, negativeProduct);
            if (negativeProduct) {
                for (int k = j; k < j + 4; k++)
                    out[k] = onGrid(in[k], grid);
            } else {
                _mm_storeu_ps(out + j, values);
            }
        }
    }
    for (; j < frameCount; j++)
        out[j] = onGrid(in[j], grid);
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
            quantiseEach(in, out, frameCount, grid);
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
    float value = quantise ? onGrid(held, grid) : held;
    for (int j = 0; j < frameCount;) {
        int waiting = period - 1 - counter;
        if (waiting <= 0) {
            held = in[j];
            counter = 0;
            value = quantise ? onGrid(held, grid) : held;
            out[j++] = value;
            continue;
        }
        int run = waiting < frameCount - j ? waiting : frameCount - j;
        const int end = j + run;
        // Four at a time within the block; what a group writes past the run, the samples
        // after it overwrite.
        if (!plainPaths) {
            const __m128 repeated = _mm_set1_ps(value);
            for (; j < end && j + 4 <= frameCount; j += 4)
                _mm_storeu_ps(out + j, repeated);
        }
        for (; j < end; j++)
            out[j] = value;
        j = end;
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
