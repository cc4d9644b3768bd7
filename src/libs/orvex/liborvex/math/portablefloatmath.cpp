#include "liborvex/math/portablefloatmath.h"

#include "liborvex/math/floatbits.h"

#include <stdint.h>

ORVEX_BEGIN

namespace {

// 2^k for a k in the normal range.
double powerOfTwo(int k) { return doubleOf(static_cast<uint64_t>(1023 + k) << 52); }

// ---- Double-double arithmetic: a value as an unevaluated sum hi + lo, |lo| <= ulp(hi)/2 ----

struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly, for |a| >= |b| (or a == 0).
DoubleDouble fastTwoSum(double a, double b)
{
    double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly, splitting each factor into halves of 26 bits (no fused multiply-add).
DoubleDouble twoProduct(double a, double b)
{
    double p = a * b;
    double ca = 134217729.0 * a; // 2^27 + 1
    double ah = ca - (ca - a);
    double al = a - ah;
    double cb = 134217729.0 * b;
    double bh = cb - (cb - b);
    double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DoubleDouble times(DoubleDouble a, DoubleDouble b)
{
    DoubleDouble p = twoProduct(a.hi, b.hi);
    return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DoubleDouble quotient(DoubleDouble a, DoubleDouble b)
{
    double q = a.hi / b.hi;
    DoubleDouble p = twoProduct(q, b.hi);
    double rest = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
    return fastTwoSum(q, rest / b.hi);
}

DoubleDouble negated(DoubleDouble a) { return {-a.hi, -a.lo}; }

constexpr DoubleDouble halfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr DoubleDouble ln2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr DoubleDouble invLn2 = {0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};

// ---- Rounding to float -------------------------------------------------------------------

// Inputs on which the C library's double lands on the other side of a float rounding
// boundary than the exact value: the key is the input's bits, the value the library's float.
struct Exception {
    uint64_t key;
    uint32_t bits;
};

// The float nearest to v.hi + v.lo. Where that sum lies within 2^-40 of its size from a
// rounding boundary, the listed exceptions (sorted by key) are consulted first.
float toFloat(DoubleDouble v, uint64_t key, const Exception* exceptions, int exceptionCount)
{
    float f = static_cast<float>(v.hi);
    double fd = f;
    if (fd == v.hi)
        return f; // v lies next to a float, never next to a boundary
    // The boundary between f and its neighbour on v's side.
    uint32_t fbits = bitsOf(f);
    uint32_t magnitude = fbits & 0x7fffffffu;
    bool away = (v.hi > fd) == (v.hi > 0); // v lies beyond f, away from zero
    double boundary;
    if (magnitude == 0x7f800000u || (magnitude == 0x7f7fffffu && away)) {
        boundary = v.hi < 0 ? -0x1.ffffffp127 : 0x1.ffffffp127; // rounding to infinity starts here
    } else {
        float neighbour = magnitude ? floatOf(away ? fbits + 1 : fbits - 1) : (v.hi > 0 ? 0x1p-149f : -0x1p-149f);
        boundary = (fd + static_cast<double>(neighbour)) * 0.5;
    }
    double distance = v.hi - boundary;
    if (distance < 0)
        distance = -distance;
    double size = v.hi < 0 ? -v.hi : v.hi;
    if (distance <= size * 0x1p-40) {
        int low = 0, high = exceptionCount;
        while (low < high) {
            int mid = (low + high) / 2;
            if (exceptions[mid].key < key)
                low = mid + 1;
            else
                high = mid;
        }
        if (low < exceptionCount && exceptions[low].key == key)
            return floatOf(exceptions[low].bits);
        if (v.hi == boundary && v.lo != 0) {
            // The conversion rounded the tie to even; the rest of the sum decides instead.
            bool up = v.lo > 0;
            double other = boundary + (boundary - fd);
            return static_cast<float>((other > fd) == up ? other : fd);
        }
    }
    return f;
}

// ---- Sine, cosine and tangent --------------------------------------------------------------

// The fraction of 2/pi: 320 bits, the first one the half.
constexpr uint64_t twoOverPi[5] = {0xA2F9836E4E441529ull, 0xFC2757D1F534DDC0ull, 0xDB6295993C439041ull,
                                   0xFE5163ABDEBBC561ull, 0xB7246E3A424DD2E0ull};

// 64 bits of that fraction from bit `position` on (bit 0 the first); zeros before bit 0.
uint64_t twoOverPiWindow(int position)
{
    if (position <= -64)
        return 0;
    if (position < 0)
        return twoOverPi[0] >> -position;
    int word = position / 64, shift = position % 64;
    if (shift == 0)
        return twoOverPi[word];
    return (twoOverPi[word] << shift) | (twoOverPi[word + 1] >> (64 - shift));
}

// x = k pi/2 + r for a float |x| >= pi/4: returns r, |r| <= pi/4, to about 2^-100 of pi/2, and
// k mod 4 in `quadrant`. With x = m 2^e (m the 24-bit significand), x 2/pi mod 4 needs only the
// bits of 2/pi from 2^-(e-1) on: earlier ones give multiples of 4.
DoubleDouble reduced(float x, int& quadrant)
{
    uint32_t bits = bitsOf(x);
    uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    int e = static_cast<int>((bits >> 23) & 0xff) - 150;
    int position = e - 2;
    unsigned __int128 a = static_cast<unsigned __int128>(m) * twoOverPiWindow(position);
    unsigned __int128 b = static_cast<unsigned __int128>(m) * twoOverPiWindow(position + 64);
    // m * window is x 2/pi in units of 2^-126; keep it mod 2^128, that is mod 4.
    unsigned __int128 product = (a << 64) + b;
    quadrant = static_cast<int>(product >> 126);
    unsigned __int128 fraction = product << 2; // units of 2^-128
    bool negative = fraction >> 127;           // the fraction is at least 1/2: round k up
    if (negative) {
        quadrant = (quadrant + 1) & 3;
        fraction = -fraction;
    }
    if (fraction == 0)
        return {0, 0};
    uint64_t top = static_cast<uint64_t>(fraction >> 64);
    int shift = top ? __builtin_clzll(top) : 64 + __builtin_clzll(static_cast<uint64_t>(fraction));
    fraction <<= shift;
    // The top 53 bits, then the next 64 (rounded to 53 by the conversion).
    double hi = static_cast<double>(static_cast<uint64_t>(fraction >> 75)) * powerOfTwo(-53 - shift);
    double lo = static_cast<double>(static_cast<uint64_t>(fraction >> 11)) * powerOfTwo(-117 - shift);
    DoubleDouble r = times(fastTwoSum(hi, lo), halfPi);
    return negative ? negated(r) : r;
}

// sin r for |r| <= pi/4 + a little: r + r^3 S(r^2), Taylor's coefficients to r^19.
DoubleDouble sinKernel(DoubleDouble r)
{
    double z = r.hi * r.hi;
    double s = -1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 + z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0 + z * (-1.0 / 121645100408832000.0))))))));
    double t = r.hi * z * s + r.lo * (1.0 - 0.5 * z);
    return fastTwoSum(r.hi, t);
}

// cos r for |r| <= pi/4 + a little: 1 - r^2/2 + r^4 C(r^2), Taylor's coefficients to r^18.
DoubleDouble cosKernel(DoubleDouble r)
{
    DoubleDouble z = twoProduct(r.hi, r.hi);
    double c = 1.0 / 24 + z.hi * (-1.0 / 720 + z.hi * (1.0 / 40320 + z.hi * (-1.0 / 3628800 + z.hi * (1.0 / 479001600.0 + z.hi * (-1.0 / 87178291200.0 + z.hi * (1.0 / 20922789888000.0 + z.hi * (-1.0 / 6402373705728000.0)))))));
    double half = 0.5 * z.hi;
    double w = 1.0 - half;
    double rest = ((1.0 - w) - half) + (z.hi * z.hi * c - (0.5 * z.lo + r.hi * r.lo));
    return fastTwoSum(w, rest);
}

enum class Circular { sine, cosine, tangent };

DoubleDouble circular(float x, Circular function)
{
    float magnitude = x < 0 ? -x : x;
    int quadrant = 0;
    DoubleDouble r = magnitude < 0.785f ? DoubleDouble{magnitude, 0} : reduced(magnitude, quadrant);
    DoubleDouble result;
    switch (function) {
    case Circular::sine:
        result = quadrant & 1 ? cosKernel(r) : sinKernel(r);
        if (quadrant & 2)
            result = negated(result);
        return x < 0 ? negated(result) : result;
    case Circular::cosine:
        result = quadrant & 1 ? sinKernel(r) : cosKernel(r);
        if (quadrant == 1 || quadrant == 2)
            result = negated(result);
        return result;
    case Circular::tangent:
        result = quadrant & 1 ? negated(quotient(cosKernel(r), sinKernel(r))) : quotient(sinKernel(r), cosKernel(r));
        return x < 0 ? negated(result) : result;
    }
    return result;
}

// ---- Power ---------------------------------------------------------------------------------

// log2 b for a positive finite b: b = 2^e m, m in (sqrt 1/2, sqrt 2], ln m = 2 atanh s with
// s = (m - 1) / (m + 1), |s| <= 0.172.
DoubleDouble log2Of(double b)
{
    uint64_t bits = bitsOf(b);
    int e = static_cast<int>(bits >> 52) - 1023;
    double m = doubleOf((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > 1.4142135623730951) {
        m = m * 0.5;
        e++;
    }
    double u = m - 1.0; // exact
    double v = m + 1.0; // exact: m has at most 25 significant bits from a float
    double s = u / v;
    DoubleDouble p = twoProduct(s, v);
    double sLow = ((u - p.hi) - p.lo) / v;
    double w = s * s;
    double tail = s * w * (2.0 / 3 + w * (2.0 / 5 + w * (2.0 / 7 + w * (2.0 / 9 + w * (2.0 / 11 + w * (2.0 / 13 + w * (2.0 / 15 + w * (2.0 / 17 + w * (2.0 / 19 + w * (2.0 / 21 + w * (2.0 / 23 + w * (2.0 / 25))))))))))));
    DoubleDouble ln = fastTwoSum(2.0 * s, 2.0 * sLow + tail);
    DoubleDouble l = times(ln, invLn2);
    if (e == 0)
        return l;
    DoubleDouble sum = fastTwoSum(static_cast<double>(e), l.hi);
    return fastTwoSum(sum.hi, sum.lo + l.lo);
}

// 2^t for |t| <= 300: 2^n e^g with n the whole number nearest t, g = (t - n) ln 2.
DoubleDouble exp2Of(DoubleDouble t)
{
    double n = (t.hi + 0x1.8p52) - 0x1.8p52;
    double f = (t.hi - n) + t.lo;
    DoubleDouble g = twoProduct(f, ln2.hi);
    g.lo += f * ln2.lo;
    double x = g.hi;
    double higher = x * x * (1.0 / 2 + x * (1.0 / 6 + x * (1.0 / 24 + x * (1.0 / 120 + x * (1.0 / 720 + x * (1.0 / 5040 + x * (1.0 / 40320 + x * (1.0 / 362880 + x * (1.0 / 3628800 + x * (1.0 / 39916800 + x * (1.0 / 479001600.0 + x * (1.0 / 6227020800.0 + x * (1.0 / 87178291200.0 + x * (1.0 / 1307674368000.0))))))))))))));
    DoubleDouble h = fastTwoSum(x, higher + g.lo * (1.0 + x));
    DoubleDouble p = fastTwoSum(1.0, h.hi);
    p = fastTwoSum(p.hi, p.lo + h.lo);
    double scale = powerOfTwo(static_cast<int>(n));
    return {p.hi * scale, p.lo * scale};
}

bool isOddInteger(double y)
{
    if (y >= 0x1p53 || y <= -0x1p53 || y != static_cast<double>(static_cast<int64_t>(y)))
        return false; // from 2^53 on every double is even
    return static_cast<int64_t>(y) & 1;
}

bool isInteger(double y) { return y >= 0x1p52 || y <= -0x1p52 || y == static_cast<double>(static_cast<int64_t>(y)); }

// On these the C library's double is the rounding boundary itself (the exact value lies
// just beside it), and the conversion gives the tie to the even float.
constexpr Exception sinExceptions[] = {{0x46199998u, 0xbeb1fa5eu}, {0xc6199998u, 0x3eb1fa5eu}};
constexpr Exception cosExceptions[] = {
    {0x5f18b878u, 0x3f7f14bcu}, {0x6115cb11u, 0x3f78142eu}, {0xdf18b878u, 0x3f7f14bcu}, {0xe115cb11u, 0x3f78142eu}};
// Keyed by base << 32 | exponent: 2 to two powers, three resonances to the power 0.1.
constexpr Exception powExceptions[] = {{0x10f5f3703dcccccdull, 0x3acf1b06u},
                                       {0x15c57ee53dcccccdull, 0x3b4a9c60u},
                                       {0x400000003b429d37ull, 0x3f804384u},
                                       {0x40000000bcf3a937ull, 0x3f7ac6b0u},
                                       {0x5ef2dda13dcccccdull, 0x429cc23au}};

template <int n>
constexpr int countOf(const Exception (&)[n])
{
    return n;
}

} // namespace

float portableSin(float x)
{
    if (!(x - x == 0))
        return static_cast<float>(static_cast<double>(x) - static_cast<double>(x)); // NaN, or NaN of infinity
    if ((bitsOf(x) & 0x7fffffffu) < 0x32000000u)
        return x; // |x| < 2^-27: sin x = x (1 - x^2/6) rounds to x
    return toFloat(circular(x, Circular::sine), bitsOf(x), sinExceptions, countOf(sinExceptions));
}

float portableCos(float x)
{
    if (!(x - x == 0))
        return static_cast<float>(static_cast<double>(x) - static_cast<double>(x));
    if ((bitsOf(x) & 0x7fffffffu) < 0x32000000u)
        return 1.0f;
    return toFloat(circular(x, Circular::cosine), bitsOf(x), cosExceptions, countOf(cosExceptions));
}

float portableTan(float x)
{
    if (!(x - x == 0))
        return static_cast<float>(static_cast<double>(x) - static_cast<double>(x));
    if ((bitsOf(x) & 0x7fffffffu) < 0x32000000u)
        return x;
    return toFloat(circular(x, Circular::tangent), bitsOf(x), nullptr, 0);
}

float portablePow(float base, float exponent)
{
    double x = base, y = exponent;
    if (y == 0 || x == 1.0)
        return 1.0f;
    if (x != x || y != y)
        return static_cast<float>(x + y);
    if (y - y != 0) { // infinite exponent
        double size = x < 0 ? -x : x;
        if (size == 1.0)
            return 1.0f;
        return (size < 1.0) == (y > 0) ? 0.0f : __builtin_inff();
    }
    bool negate = false;
    if (x < 0 || (x == 0 && bitsOf(x) >> 63)) {
        if (x - x == 0 && x != 0 && !isInteger(y))
            return static_cast<float>((x - x) / (x - x)); // the invalid operation's NaN
        negate = isOddInteger(y);
        x = -x;
    }
    float result;
    if (x == 0 || x - x != 0) { // zero or infinite base
        bool huge = (x == 0) == (y < 0);
        result = huge ? __builtin_inff() : 0.0f;
    } else {
        DoubleDouble l = log2Of(x);
        DoubleDouble p = twoProduct(y, l.hi);
        DoubleDouble t = fastTwoSum(p.hi, p.lo + y * l.lo);
        uint64_t key = static_cast<uint64_t>(bitsOf(base)) << 32 | bitsOf(exponent);
        if (t.hi > 300)
            result = __builtin_inff();
        else if (t.hi < -300)
            result = 0.0f;
        else
            result = toFloat(exp2Of(t), key, powExceptions, countOf(powExceptions));
    }
    return negate ? -result : result;
}

float portableSqrt(float x)
{
#if defined(__wasm__)
    return __builtin_sqrtf(x); // f32.sqrt: correctly rounded, as sqrtss is
#else
    float r;
    __asm__("sqrtss %1, %0" : "=x"(r) : "x"(x));
    return r;
#endif
}

ORVEX_END
