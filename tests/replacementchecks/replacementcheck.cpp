// Compares a replacement function of the engine with the function it replaces, for every
// float of the range it can receive, in both variants; a replacement is used only while this
// finds no difference in a single bit.
//
//   orvex_replacement_check [--stride K]
//
// checks every float of each range (or every K-th, for a quick run in the tests), prints one
// line per range and exits 1 at the first range with a difference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "liborvex/math/cyclesine.h"
#include "liborvex/voice/oscillator.h"
#include "liborvex/effects/effectcompressor.h"
#include "liborvex/effects/mixfunctions.h"
#include "liborvex/math/smallanglesine.h"
#include "variantsine.h"

namespace {

uint32_t bitsOf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Every stride-th float from lowest to highest (of one sign, highest the larger in magnitude),
// and highest itself.
template <typename Replacement, typename Original>
long long countDifferences(const char* name, float lowest, float highest, uint32_t stride, Replacement replacement,
                           Original original)
{
    long long checked = 0;
    long long differences = 0;
    const uint64_t last = bitsOf(highest);
    for (uint64_t bits = bitsOf(lowest);; bits += stride) {
        if (bits > last)
            bits = last;
        const float x = floatOf(static_cast<uint32_t>(bits));
        const float expected = original(x);
        const float got = replacement(x);
        checked++;
        if (bitsOf(expected) != bitsOf(got)) {
            if (differences < 5)
                std::printf("%s(%a): %a instead of %a\n", name, x, got, expected);
            differences++;
        }
        if (bits == last)
            break;
    }
    std::printf("%s: %lld floats from %a to %a, %lld differ\n", name, checked, lowest, highest, differences);
    return differences;
}

// The mix node's saturator as the rule states it, in extended precision.
float extendedSoftClip(float x)
{
    if (x < -3.0f)
        return -1.0f;
    if (x > 3.0f)
        return 1.0f;
    long double v = x;
    return static_cast<float>(v * (v * v + 27.0L) / (9.0L * v * v + 27.0L));
}

// The mix node's soft clip of four floats, read in lane (bits & 3) of a group whose other
// lanes hold values of their own (a NaN, both saturated sides, the curve), so a lane that
// takes anything from its neighbours shows.
float softClipInLane(float x)
{
    const int lane = static_cast<int>(bitsOf(x) & 3);
    alignas(16) float group[4] = {floatOf(0x7FC01234u), -3.5f, 0.25f, 3.25f};
    group[lane] = x;
    alignas(16) float result[4];
    _mm_store_ps(result, Orvex::softClipLanes(_mm_load_ps(group)));
    return result[lane];
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t stride = 1;
    if (argc == 3 && std::strcmp(argv[1], "--stride") == 0 && std::atol(argv[2]) > 0) {
        stride = static_cast<uint32_t>(std::atol(argv[2]));
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: orvex_replacement_check [--stride K]\n");
        return 2;
    }

    using Orvex::smallAngleHighest;
    using Orvex::smallAngleLowest;
    long long differences = 0;
    differences += countDifferences("filter sine (player)", smallAngleLowest, smallAngleHighest, stride,
                                    Orvex::smallAngleSine, playerVariantSine);
    differences += countDifferences("filter sine (mini)", smallAngleLowest, smallAngleHighest, stride,
                                    Orvex::smallAngleSine, miniVariantSine);

    const float smallest = floatOf(1);
    differences += countDifferences("oscillator sine (player)", smallest, Orvex::cycleAngleHighest, stride,
                                    Orvex::cycleSine, playerVariantSine);
    differences += countDifferences("oscillator sine (mini)", smallest, Orvex::cycleAngleHighest, stride,
                                    Orvex::cycleSine, miniVariantSine);

    // A silent sine adds level x sine with a level of +-0: where sineSign decides, that
    // product must be the same with the sign in place of the sine. The product with +0 tells
    // it (the one with -0 differs from it only in the sign bit, both ways alike).
    auto signedZero = [](float angle) {
        const float sign = Orvex::sineSign(angle);
        return 0.0f * (sign != 0.0f ? sign : playerVariantSine(angle));
    };
    auto signedZeroMini = [](float angle) {
        const float sign = Orvex::sineSign(angle);
        return 0.0f * (sign != 0.0f ? sign : miniVariantSine(angle));
    };
    differences += countDifferences("silent sine (player)", smallest, Orvex::cycleAngleHighest, stride, signedZero,
                                    [](float angle) { return 0.0f * playerVariantSine(angle); });
    differences += countDifferences("silent sine (mini)", smallest, Orvex::cycleAngleHighest, stride, signedZeroMini,
                                    [](float angle) { return 0.0f * miniVariantSine(angle); });
    // Negative floats count up in magnitude from -0 as their bits do; so do the NaNs.
    const float nanLowest = floatOf(0x7F800001u), nanHighest = floatOf(0x7FFFFFFFu);
    const float negativeNanLowest = floatOf(0xFF800001u), negativeNanHighest = floatOf(0xFFFFFFFFu);
    differences += countDifferences("soft clip", 0.0f, 3.0f, stride, Orvex::softClip, extendedSoftClip);
    differences += countDifferences("soft clip", -0.0f, -3.0f, stride, Orvex::softClip, extendedSoftClip);
    differences += countDifferences("soft clip", nanLowest, nanHighest, stride, Orvex::softClip, extendedSoftClip);
    differences += countDifferences("soft clip", negativeNanLowest, negativeNanHighest, stride, Orvex::softClip,
                                    extendedSoftClip);
    // The four-lane form receives every float: both saturated sides up to the infinities too.
    const float infinity = floatOf(0x7F800000u);
    differences += countDifferences("soft clip, four lanes", 0.0f, 3.0f, stride, softClipInLane, extendedSoftClip);
    differences += countDifferences("soft clip, four lanes", -0.0f, -3.0f, stride, softClipInLane, extendedSoftClip);
    differences += countDifferences("soft clip, four lanes", 3.0f, infinity, stride, softClipInLane, extendedSoftClip);
    differences +=
        countDifferences("soft clip, four lanes", -3.0f, -infinity, stride, softClipInLane, extendedSoftClip);
    differences +=
        countDifferences("soft clip, four lanes", nanLowest, nanHighest, stride, softClipInLane, extendedSoftClip);
    differences += countDifferences("soft clip, four lanes", negativeNanLowest, negativeNanHighest, stride,
                                    softClipInLane, extendedSoftClip);
    // The compressor's level: every float, the negative ones and the NaNs too.
    auto everyFloat = [&](const char* name, float (*original)(float)) {
        differences += countDifferences(name, 0.0f, infinity, stride, Orvex::detectedLevel, original);
        differences += countDifferences(name, -0.0f, -infinity, stride, Orvex::detectedLevel, original);
        differences += countDifferences(name, nanLowest, nanHighest, stride, Orvex::detectedLevel, original);
        differences +=
            countDifferences(name, negativeNanLowest, negativeNanHighest, stride, Orvex::detectedLevel, original);
    };
    everyFloat("detector root (player)", playerVariantSquareRoot);
    everyFloat("detector root (mini)", miniVariantSquareRoot);
    return differences == 0 ? 0 : 1;
}
