#include "liborvex/math/portableexp.h"

#include "liborvex/math/floatbits.h"

#include <stdint.h>

ORVEX_BEGIN

namespace {

// exp(x) = 2^(k/128) * exp(r), x = k ln2/128 + r, |r| <= ln2/256.
constexpr double invLn2N = 0x1.71547652b82fep0 * 128; // 128 / ln2
constexpr double shift = 0x1.8p52;                      // rounds z to a whole number in its low bits
constexpr double negLn2HiN = -0x1.62e42fefa0000p-8;     // -ln2/128, high part (k * it is exact)
constexpr double negLn2LoN = -0x1.cf79abc9e3b3ap-47;    // the rest of -ln2/128
// exp(r) - 1 - r ~= r^2 (c2 + r c3) + r^4 (c4 + r c5) on |r| <= ln2/256.
constexpr double c2 = 0x1.ffffffffffdbdp-2;
constexpr double c3 = 0x1.555555555543cp-3;
constexpr double c4 = 0x1.55555cf172b91p-5;
constexpr double c5 = 0x1.1111167a4d017p-7;

// For i = 0..127, 2^(i/128) ~= H (1 + tail): entry 2i holds the bits of tail, the double nearest
// to (2^(i/128) - H) / H; entry 2i+1 the bits of H, the double nearest to 2^(i/128), less
// i << 45, so that adding k << 45 puts the whole part k / 128 of the exponent back in.
constexpr uint64_t table[256] = {
    0x0000000000000000ull, 0x3FF0000000000000ull, 0x3C9B3B4F1A88BF6Eull, 0x3FEFF63DA9FB3335ull,
    0xBC7160139CD8DC5Dull, 0x3FEFEC9A3E778061ull, 0xBC905E7A108766D1ull, 0x3FEFE315E86E7F85ull,
    0x3C8CD2523567F613ull, 0x3FEFD9B0D3158574ull, 0xBC8BCE8023F98EFAull, 0x3FEFD06B29DDF6DEull,
    0x3C60F74E61E6C861ull, 0x3FEFC74518759BC8ull, 0x3C90A3E45B33D399ull, 0x3FEFBE3ECAC6F383ull,
    0x3C979AA65D837B6Dull, 0x3FEFB5586CF9890Full, 0x3C8EB51A92FDEFFCull, 0x3FEFAC922B7247F7ull,
    0x3C3EBE3D702F9CD1ull, 0x3FEFA3EC32D3D1A2ull, 0xBC6A033489906E0Bull, 0x3FEF9B66AFFED31Bull,
    0xBC9556522A2FBD0Eull, 0x3FEF9301D0125B51ull, 0xBC5080EF8C4EEA55ull, 0x3FEF8ABDC06C31CCull,
    0xBC91C923B9D5F416ull, 0x3FEF829AAEA92DE0ull, 0x3C80D3E3E95C55AFull, 0x3FEF7A98C8A58E51ull,
    0xBC801B15EAA59348ull, 0x3FEF72B83C7D517Bull, 0xBC8F1FF055DE323Dull, 0x3FEF6AF9388C8DEAull,
    0x3C8B898C3F1353BFull, 0x3FEF635BEB6FCB75ull, 0xBC96D99C7611EB26ull, 0x3FEF5BE084045CD4ull,
    0x3C9AECF73E3A2F60ull, 0x3FEF54873168B9AAull, 0xBC8FE782CB86389Dull, 0x3FEF4D5022FCD91Dull,
    0x3C8A6F4144A6C38Dull, 0x3FEF463B88628CD6ull, 0x3C807A05B0E4047Dull, 0x3FEF3F49917DDC96ull,
    0x3C968EFDE3A8A894ull, 0x3FEF387A6E756238ull, 0x3C875E18F274487Dull, 0x3FEF31CE4FB2A63Full,
    0x3C80472B981FE7F2ull, 0x3FEF2B4565E27CDDull, 0xBC96B87B3F71085Eull, 0x3FEF24DFE1F56381ull,
    0x3C82F7E16D09AB31ull, 0x3FEF1E9DF51FDEE1ull, 0xBC3D219B1A6FBFFAull, 0x3FEF187FD0DAD990ull,
    0x3C8B3782720C0AB4ull, 0x3FEF1285A6E4030Bull, 0x3C6E149289CECB8Full, 0x3FEF0CAFA93E2F56ull,
    0x3C834D754DB0ABB6ull, 0x3FEF06FE0A31B715ull, 0x3C864201E2AC744Cull, 0x3FEF0170FC4CD831ull,
    0x3C8FDD395DD3F84Aull, 0x3FEEFC08B26416FFull, 0xBC86A3803B8E5B04ull, 0x3FEEF6C55F929FF1ull,
    0xBC924AEDCC4B5068ull, 0x3FEEF1A7373AA9CBull, 0xBC9907F81B512D8Eull, 0x3FEEECAE6D05D866ull,
    0xBC71D1E83E9436D2ull, 0x3FEEE7DB34E59FF7ull, 0xBC991919B3CE1B15ull, 0x3FEEE32DC313A8E5ull,
    0x3C859F48A72A4C6Dull, 0x3FEEDEA64C123422ull, 0xBC9312607A28698Aull, 0x3FEEDA4504AC801Cull,
    0xBC58A78F4817895Bull, 0x3FEED60A21F72E2Aull, 0xBC7C2C9B67499A1Bull, 0x3FEED1F5D950A897ull,
    0x3C4363ED60C2AC11ull, 0x3FEECE086061892Dull, 0x3C9666093B0664EFull, 0x3FEECA41ED1D0057ull,
    0x3C6ECCE1DAA10379ull, 0x3FEEC6A2B5C13CD0ull, 0x3C93FF8E3F0F1230ull, 0x3FEEC32AF0D7D3DEull,
    0x3C7690CEBB7AAFB0ull, 0x3FEEBFDAD5362A27ull, 0x3C931DBDEB54E077ull, 0x3FEEBCB299FDDD0Dull,
    0xBC8F94340071A38Eull, 0x3FEEB9B2769D2CA7ull, 0xBC87DECCDC93A349ull, 0x3FEEB6DAA2CF6642ull,
    0xBC78DEC6BD0F385Full, 0x3FEEB42B569D4F82ull, 0xBC861246EC7B5CF6ull, 0x3FEEB1A4CA5D920Full,
    0x3C93350518FDD78Eull, 0x3FEEAF4736B527DAull, 0x3C7B98B72F8A9B05ull, 0x3FEEAD12D497C7FDull,
    0x3C9063E1E21C5409ull, 0x3FEEAB07DD485429ull, 0x3C34C7855019C6EAull, 0x3FEEA9268A5946B7ull,
    0x3C9432E62B64C035ull, 0x3FEEA76F15AD2148ull, 0xBC8CE44A6199769Full, 0x3FEEA5E1B976DC09ull,
    0xBC8C33C53BEF4DA8ull, 0x3FEEA47EB03A5585ull, 0xBC845378892BE9AEull, 0x3FEEA34634CCC320ull,
    0xBC93CEDD78565858ull, 0x3FEEA23882552225ull, 0x3C5710AA807E1964ull, 0x3FEEA155D44CA973ull,
    0xBC93B3EFBF5E2228ull, 0x3FEEA09E667F3BCDull, 0xBC6A12AD8734B982ull, 0x3FEEA012750BDABFull,
    0xBC6367EFB86DA9EEull, 0x3FEE9FB23C651A2Full, 0xBC80DC3D54E08851ull, 0x3FEE9F7DF9519484ull,
    0xBC781F647E5A3ECFull, 0x3FEE9F75E8EC5F74ull, 0xBC86EE4AC08B7DB0ull, 0x3FEE9F9A48A58174ull,
    0xBC8619321E55E68Aull, 0x3FEE9FEB564267C9ull, 0x3C909CCB5E09D4D3ull, 0x3FEEA0694FDE5D3Full,
    0xBC7B32DCB94DA51Dull, 0x3FEEA11473EB0187ull, 0x3C94ECFD5467C06Bull, 0x3FEEA1ED0130C132ull,
    0x3C65EBE1ABD66C55ull, 0x3FEEA2F336CF4E62ull, 0xBC88A1C52FB3CF42ull, 0x3FEEA427543E1A12ull,
    0xBC9369B6F13B3734ull, 0x3FEEA589994CCE13ull, 0xBC805E843A19FF1Eull, 0x3FEEA71A4623C7ADull,
    0xBC94D450D872576Eull, 0x3FEEA8D99B4492EDull, 0x3C90AD675B0E8A00ull, 0x3FEEAAC7D98A6699ull,
    0x3C8DB72FC1F0EAB4ull, 0x3FEEACE5422AA0DBull, 0xBC65B6609CC5E7FFull, 0x3FEEAF3216B5448Cull,
    0x3C7BF68359F35F44ull, 0x3FEEB1AE99157736ull, 0xBC93091FA71E3D83ull, 0x3FEEB45B0B91FFC6ull,
    0xBC5DA9B88B6C1E29ull, 0x3FEEB737B0CDC5E5ull, 0xBC6C23F97C90B959ull, 0x3FEEBA44CBC8520Full,
    0xBC92434322F4F9AAull, 0x3FEEBD829FDE4E50ull, 0xBC85CA6CD7668E4Bull, 0x3FEEC0F170CA07BAull,
    0x3C71AFFC2B91CE27ull, 0x3FEEC49182A3F090ull, 0x3C6DD235E10A73BBull, 0x3FEEC86319E32323ull,
    0xBC87C50422622263ull, 0x3FEECC667B5DE565ull, 0x3C8B1C86E3E231D5ull, 0x3FEED09BEC4A2D33ull,
    0xBC91BBD1D3BCBB15ull, 0x3FEED503B23E255Dull, 0x3C90CC319CEE31D2ull, 0x3FEED99E1330B358ull,
    0x3C8469846E735AB3ull, 0x3FEEDE6B5579FDBFull, 0xBC82DFCD978E9DB4ull, 0x3FEEE36BBFD3F37Aull,
    0x3C8C1A7792CB3387ull, 0x3FEEE89F995AD3ADull, 0xBC907B8F4AD1D9FAull, 0x3FEEEE07298DB666ull,
    0xBC55C3D956DCAEBAull, 0x3FEEF3A2B84F15FBull, 0xBC90A40E3DA6F640ull, 0x3FEEF9728DE5593Aull,
    0xBC68D6F438AD9334ull, 0x3FEEFF76F2FB5E47ull, 0xBC91EEE26B588A35ull, 0x3FEF05B030A1064Aull,
    0x3C74FFD70A5FDDCDull, 0x3FEF0C1E904BC1D2ull, 0xBC91BDFBFA9298ACull, 0x3FEF12C25BD71E09ull,
    0x3C736EAE30AF0CB3ull, 0x3FEF199BDD85529Cull, 0x3C8EE3325C9FFD94ull, 0x3FEF20AB5FFFD07Aull,
    0x3C84E08FD10959ACull, 0x3FEF27F12E57D14Bull, 0x3C63CDAF384E1A67ull, 0x3FEF2F6D9406E7B5ull,
    0x3C676B2C6C921968ull, 0x3FEF3720DCEF9069ull, 0xBC808A1883CCB5D2ull, 0x3FEF3F0B555DC3FAull,
    0xBC8FAD5D3FFFFA6Full, 0x3FEF472D4A07897Cull, 0xBC900DAE3875A949ull, 0x3FEF4F87080D89F2ull,
    0x3C74A385A63D07A7ull, 0x3FEF5818DCFBA487ull, 0xBC82919E2040220Full, 0x3FEF60E316C98398ull,
    0x3C8E5A50D5C192ACull, 0x3FEF69E603DB3285ull, 0x3C843A59AC016B4Bull, 0x3FEF7321F301B460ull,
    0xBC82D52107B43E1Full, 0x3FEF7C97337B9B5Full, 0xBC892AB93B470DC9ull, 0x3FEF864614F5A129ull,
    0x3C74B604603A88D3ull, 0x3FEF902EE78B3FF6ull, 0x3C83C5EC519D7271ull, 0x3FEF9A51FBC74C83ull,
    0xBC8FF7128FD391F0ull, 0x3FEFA4AFA2A490DAull, 0xBC8DAE98E223747Dull, 0x3FEFAF482D8E67F1ull,
    0x3C8EC3BC41AA2008ull, 0x3FEFBA1BEE615A27ull, 0x3C842B94C3A9EB32ull, 0x3FEFC52B376BBA97ull,
    0x3C8A64A931D185EEull, 0x3FEFD0765B6E4540ull, 0xBC8E37BAE43BE3EDull, 0x3FEFDBFDAD9CBE14ull,
    0x3C77893B4D91CD9Dull, 0x3FEFE7C1819E90D8ull, 0x3C5305C14160CC89ull, 0x3FEFF3C22B8F71F1ull,
};

// The multiply-adds that the library's fused form contracts: a * b + c rounded once there,
// twice in the unfused form. WebAssembly has no fused instruction; its C library's fma is
// computed in integers and rounded once, correctly, which gives the instruction's bits.
#if defined(__wasm__)
#define ORVEX_FMA_TARGET
#else
#define ORVEX_FMA_TARGET __attribute__((target("fma")))
#endif
struct Fused {
    ORVEX_FMA_TARGET static double madd(double a, double b, double c) { return __builtin_fma(a, b, c); }
};
struct Unfused {
    static double madd(double a, double b, double c) { return a * b + c; }
};

// Results whose scale 2^(k/128) leaves the normal range. Both forms compute this part
// unfused.
double scaleOutOfRange(double tmp, uint64_t sbits, uint64_t ki, double scaled)
{
    if ((ki & 0x80000000u) == 0) {
        // k > 0: the scale's exponent overflowed by at most 460; scaled is scale' * (1 + tmp)
        // for scale' = 2^-1009 scale, formed by the caller in its own form.
        return 0x1p1009 * scaled;
    }
    // k < 0: the result may be subnormal; round it once, in the subnormal range.
    sbits += 1022ull << 52;
    double scale = doubleOf(sbits);
    double product = scale * tmp;
    double y = scale + product;
    if (y < 1.0) {
        double lo = scale - y + product;
        double hi = 1.0 + y;
        lo = 1.0 - hi + y + lo;
        y = (hi + lo) - 1.0;
        if (y == 0.0)
            y = 0.0; // never -0
    }
    return 0x1p-1022 * y;
}

template <typename Form>
__attribute__((always_inline)) inline double expIn(double x)
{
    uint32_t abstop = static_cast<uint32_t>(bitsOf(x) >> 52) & 0x7ff;
    // 0x3c9 is the top of 2^-54, 0x408 of 512, 0x409 of 1024.
    if (abstop - 0x3c9u >= 0x408u - 0x3c9u) {
        if (static_cast<int32_t>(abstop - 0x3c9u) < 0)
            return 1.0 + x; // tiny x
        if (abstop >= 0x409u) {
            if (bitsOf(x) == 0xfff0000000000000ull)
                return 0.0; // -inf
            if (abstop >= 0x7ffu)
                return 1.0 + x; // inf or NaN
            return (bitsOf(x) >> 63) ? 0x1p-767 * 0x1p-767 : 0x1p769 * 0x1p769;
        }
        abstop = 0; // large x: the scale needs care, below
    }
    double z = Form::madd(invLn2N, x, shift);
    uint64_t ki = bitsOf(z);
    double kd = z - shift;
    double r = Form::madd(kd, negLn2LoN, Form::madd(kd, negLn2HiN, x));
    uint64_t idx = 2 * (ki % 128);
    uint64_t top = ki << 45;
    double tail = doubleOf(table[idx]);
    uint64_t sbits = table[idx + 1] + top;
    double r2 = r * r;
    double tmp = Form::madd(r2 * r2, Form::madd(r, c5, c4), Form::madd(Form::madd(r, c3, c2), r2, tail + r));
    if (abstop == 0) {
        double scale = doubleOf(sbits - (1009ull << 52));
        return scaleOutOfRange(tmp, sbits, ki, Form::madd(scale, tmp, scale));
    }
    double scale = doubleOf(sbits);
    return Form::madd(scale, tmp, scale);
}

#if defined(__wasm__)
// The page follows the x86-64 processors the engine's bits are recorded on, which all have
// FMA and AVX2, so the Linux library takes its fused form there.
bool detectFusedExp() { return true; }
#else
bool detectFusedExp()
{
    unsigned a, b, c, d;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
    if (a < 7)
        return false;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
    const bool fma = c & (1u << 12), osxsave = c & (1u << 27), avx = c & (1u << 28);
    if (!(fma && osxsave && avx))
        return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u) // the system saves the AVX registers
        return false;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7), "c"(0));
    return b & (1u << 5); // AVX2
}
#endif

// -1 until the first call asks the processor; every thread stores the same answer, so
// the engine's threads (a render over two) may ask at once.
int fusedExp = -1;

} // namespace

ORVEX_FMA_TARGET double portableExpFused(double x) { return expIn<Fused>(x); }
double portableExpUnfused(double x) { return expIn<Unfused>(x); }

bool processorHasFusedExp()
{
    int known = __atomic_load_n(&fusedExp, __ATOMIC_RELAXED);
    if (known < 0) {
        known = detectFusedExp() ? 1 : 0;
        __atomic_store_n(&fusedExp, known, __ATOMIC_RELAXED);
    }
    return known != 0;
}

double portableExp(double x) { return processorHasFusedExp() ? portableExpFused(x) : portableExpUnfused(x); }

ORVEX_END
