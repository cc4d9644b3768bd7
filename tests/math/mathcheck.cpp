// Checks the engine's C-library maths over ranges of float inputs.
//
//   orvex_mathcheck compare FUNCTION FIRST COUNT [STRIDE]
//       the C library's result against the engine's portable function, input for input;
//       lists the first differences, exit status 1 when there is one
//   orvex_mathcheck digest FUNCTION FIRST COUNT [STRIDE]
//       one 64-bit digest of the engine's results (the C library's on Linux, the portable
//       functions on Windows): equal digests from a Linux and a Windows build show equal bits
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
// (STRIDE 1 by default); FIRST 0, COUNT 4294967296 is every float.
#include "liborvex/policy.h"
#include "liborvex/portableexp.h"
#include "liborvex/portablefloatmath.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct Results {
    uint64_t engine;   // what the engine computes
    uint64_t portable; // what the portable function gives
};

uint32_t bitsOf(float x)
{
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

uint64_t bitsOf(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits)
{
    float x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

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
    {"exp-semitone-unfused", semitoneUnfused},
};

int usage()
{
    fprintf(stderr, "usage: orvex_mathcheck compare|digest FUNCTION FIRST COUNT [STRIDE]\nfunctions:");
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
    if (argc < 5 || argc > 6)
        return usage();
    bool compare = strcmp(argv[1], "compare") == 0;
    if (!compare && strcmp(argv[1], "digest") != 0)
        return usage();
    Function function = nullptr;
    for (const Named& f : functions)
        if (strcmp(argv[2], f.name) == 0)
            function = f.function;
    uint64_t first, count, stride = 1;
    if (!function || !parseNumber(argv[3], first) || !parseNumber(argv[4], count) ||
        (argc == 6 && !parseNumber(argv[5], stride)) || stride == 0 || first + count > (1ull << 32))
        return usage();

    uint64_t digest = 14695981039346656037ull, differences = 0;
    for (uint64_t b = first; b < first + count; b += stride) {
        float x = floatOf(static_cast<uint32_t>(b));
        Results r = function(x);
        digest = (digest ^ r.engine) * 1099511628211ull;
        digest ^= digest >> 29;
        if (compare && r.engine != r.portable) {
            if (differences < 20)
                printf("%s %08x (%a): library %llx, portable %llx\n", argv[2], static_cast<unsigned>(b),
                       static_cast<double>(x), static_cast<unsigned long long>(r.engine),
                       static_cast<unsigned long long>(r.portable));
            differences++;
        }
    }
    if (compare) {
        printf("%s %llx %llx %llu: %llu differences\n", argv[2], static_cast<unsigned long long>(first),
               static_cast<unsigned long long>(count), static_cast<unsigned long long>(stride),
               static_cast<unsigned long long>(differences));
        return differences ? 1 : 0;
    }
    printf("%s %llx %llx %llu %016llx\n", argv[2], static_cast<unsigned long long>(first),
           static_cast<unsigned long long>(count), static_cast<unsigned long long>(stride),
           static_cast<unsigned long long>(digest));
    return 0;
}
