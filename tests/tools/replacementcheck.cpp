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

#include "liborvex/smallanglesine.h"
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

// Every stride-th float from lowest to highest (both positive), and highest itself.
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
    return differences == 0 ? 0 : 1;
}
