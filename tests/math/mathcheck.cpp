// Checks the engine's C-library maths over ranges of float inputs.
//
//   orvex_mathcheck compare FUNCTION FIRST COUNT [STRIDE]
//       the C library's result against the engine's portable function, input for input;
//       lists the first differences, exit status 1 when there is one
//   orvex_mathcheck digest FUNCTION FIRST COUNT [STRIDE]
//       one 64-bit digest of the engine's results (the C library's on Linux, the portable
//       functions on Windows): equal digests from a Linux and a Windows build show equal bits
//       (for exp-semitone-unfused, of the portable unfused form on both)
//
// FUNCTION names an input set the engine passes to the library:
//   sin cos tan sqrt          any float
//   pow-10 pow-1e7 pow-e pow-176400 pow-2 pow-semitone
//                             the engine's constant bases, to any float exponent
//   pow-q                     any float base to the power 0.1 (the filter's input gain)
//   exp-semitone              exp(x ln2 / 12) for any float x (the semitone ratio)
//   exp-semitone-unfused      the same, compared with the library's unfused form: run with
//                             GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA
// The inputs are the float bit patterns FIRST, FIRST + STRIDE, ... below FIRST + COUNT
// (STRIDE 1 by default); FIRST 0, COUNT 4294967296 is every float. In place of the range,
// "edges" takes the inputs listed below.
#include "liborvex/math/floatbits.h"
#include "liborvex/policy.h"
#include "liborvex/math/portableexp.h"
#include "liborvex/math/portablefloatmath.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

using Orvex::bitsOf;
using Orvex::floatOf;

struct Results {
    uint64_t engine;   // what the engine computes
    uint64_t portable; // what the portable function gives
};

using Function = Results (*)(float);

template <float (*engine)(float), float (*portable)(float)>
Results unary(float x)
{
    return {bitsOf(engine(x)), bitsOf(portable(x))};
}

// The bases the engine raises to a float power (channelmix, parametertable, effectcompressor,
// effectdecimator, voice).
template <int base>
Results powerOf(float y)
{
    constexpr float bases[] = {10.0f, 10000000.0f, 2.7182817f, 176400.0f, 2.0f, 1.0594631f};
    return {bitsOf(Orvex::fpow(bases[base], y)), bitsOf(Orvex::portablePow(bases[base], y))};
}

Results powerQ(float q) { return {bitsOf(Orvex::fpow(q, 0.1f)), bitsOf(Orvex::portablePow(q, 0.1f))}; }

// The semitone ratio's argument, as semitoneRatio forms it.
double semitoneArgument(float x) { return static_cast<double>(x) * 0.69314718055994530942 / 12.0; }

Results semitone(float x) { return {bitsOf(Orvex::semitoneRatio(x)), bitsOf(Orvex::portableExp(semitoneArgument(x)))}; }

Results semitoneUnfused(float x)
{
    return {bitsOf(Orvex::semitoneRatio(x)), bitsOf(Orvex::portableExpUnfused(semitoneArgument(x)))};
}

struct Named {
    const char* name;
    Function function;
    // The digest is of the portable function's results: the library's unfused form is the
    // engine's only under the tunable, so a Windows build is compared with that form itself,
    // which the comparison on Linux ties to the library.
    bool digestsPortable = false;
};

const Named functions[] = {
    {"sin", unary<Orvex::fsin, Orvex::portableSin>},
    {"cos", unary<Orvex::fcos, Orvex::portableCos>},
    {"tan", unary<Orvex::ftan, Orvex::portableTan>},
    {"sqrt", unary<Orvex::fsqrt, Orvex::portableSqrt>},
    {"pow-10", powerOf<0>},
    {"pow-1e7", powerOf<1>},
    {"pow-e", powerOf<2>},
    {"pow-176400", powerOf<3>},
    {"pow-2", powerOf<4>},
    {"pow-semitone", powerOf<5>},
    {"pow-q", powerQ},
    {"exp-semitone", semitone},
    {"exp-semitone-unfused", semitoneUnfused, true},
};

// The inputs a sampled run can miss, 1024 from each start: zeros and the smallest
// subnormals, the largest floats into the infinities and NaNs, the last NaNs, the floats
// around 1, each of both signs; and 256 around each input on which the C library's double
// is a rounding boundary (the exceptions of portablefloatmath.cpp).
const uint32_t edgeStarts[] = {0x00000000u, 0x7f7ffe00u, 0x7ffffc00u, 0x3f7ffe00u,
                               0x80000000u, 0xff7ffe00u, 0xfffffc00u, 0xbf7ffe00u};
const uint32_t boundaryInputs[] = {0x46199998u, 0xc6199998u, 0x5f18b878u, 0x6115cb11u, 0xdf18b878u,
                                   0xe115cb11u, 0x3b429d37u, 0xbcf3a937u, 0x10f5f370u, 0x15c57ee5u, 0x5ef2dda1u};

struct Range {
    uint64_t first, count, stride;
};

class Run {
public:
    Run(const Named& named, bool compare) : name(named.name), function(named.function), digestsPortable(named.digestsPortable), compare(compare) {}

    void over(Range range)
    {
        for (uint64_t b = range.first; b < range.first + range.count; b += range.stride) {
            float x = floatOf(static_cast<uint32_t>(b));
            Results r = function(x);
            digest = (digest ^ (digestsPortable ? r.portable : r.engine)) * 1099511628211ull;
            digest ^= digest >> 29;
            if (compare && r.engine != r.portable) {
                if (differences < 20)
                    printf("%s %08x (%a): library %llx, portable %llx\n", name, static_cast<unsigned>(b),
                           static_cast<double>(x), static_cast<unsigned long long>(r.engine),
                           static_cast<unsigned long long>(r.portable));
                differences++;
            }
        }
    }

    int report(const char* what) const
    {
        if (compare) {
            printf("%s %s: %llu differences\n", name, what, static_cast<unsigned long long>(differences));
            return differences ? 1 : 0;
        }
        printf("%s %s %016llx\n", name, what, static_cast<unsigned long long>(digest));
        return 0;
    }

private:
    const char* name;
    Function function;
    bool digestsPortable;
    bool compare;
    uint64_t digest = 14695981039346656037ull;
    uint64_t differences = 0;
};

int usage()
{
    fprintf(stderr, "usage: orvex_mathcheck compare|digest FUNCTION FIRST COUNT [STRIDE]\n"
                    "       orvex_mathcheck compare|digest FUNCTION edges\nfunctions:");
    for (const Named& f : functions)
        fprintf(stderr, " %s", f.name);
    fprintf(stderr, "\n");
    return 2;
}

bool parseNumber(const char* text, uint64_t& value)
{
    char* end;
    value = strtoull(text, &end, 0);
    return *text && !*end;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 6)
        return usage();
    bool compare = strcmp(argv[1], "compare") == 0;
    if (!compare && strcmp(argv[1], "digest") != 0)
        return usage();
    const Named* named = nullptr;
    for (const Named& f : functions)
        if (strcmp(argv[2], f.name) == 0)
            named = &f;
    if (!named)
        return usage();
    Run run(*named, compare);

    if (argc == 4) {
        if (strcmp(argv[3], "edges") != 0)
            return usage();
        for (uint32_t start : edgeStarts)
            run.over({start, 1024, 1});
        for (uint32_t input : boundaryInputs)
            run.over({input - 128u, 256, 1});
        return run.report("edges");
    }

    Range range{0, 0, 1};
    if (!parseNumber(argv[3], range.first) || !parseNumber(argv[4], range.count) ||
        (argc == 6 && !parseNumber(argv[5], range.stride)) || range.stride == 0 ||
        range.first + range.count > (1ull << 32))
        return usage();
    run.over(range);
    char what[80];
    snprintf(what, sizeof what, "%llx %llx %llu", static_cast<unsigned long long>(range.first),
             static_cast<unsigned long long>(range.count), static_cast<unsigned long long>(range.stride));
    return run.report(what);
}
