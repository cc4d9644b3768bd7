#pragma once
// Everything in which the two engine variants differ, in one place: checks, the engine
// mutex, float-to-integer conversion, floor, the velocity scale, the string delay
// constant and the single-precision math functions; and whether a copy of the engine takes
// its fast paths. Algorithm files call these helpers and hold no #if of their own. Two of
// this header's constants may stand in them as plain conditions, which the compiler folds:
// plainPaths, only to choose the plain twin of a fast path of the same bits (the voice's
// render path, the channel's LFOs, the channel mix's bands and lanes, the reverb's unrolling),
// and isMini (variant.h), only to leave out a check that the mini variant does not make (the
// loader's refusal of values that are not finite).
#include "liborvex/math/librarymath.h"
#include "liborvex/variant.h"
#include "platform/mutex.h"
#include "platform/process.h"

#include <emmintrin.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#if !ORVEX_MINI
#include "liborvex/exception.h"
#endif

#ifndef ORVEX_PLAIN_PATHS
#define ORVEX_PLAIN_PATHS 0
#endif

ORVEX_BEGIN

// ---- Fast or plain paths --------------------------------------------------------------

// A copy of the engine built for size (miniplayer's) takes the plain paths where the engine
// has faster ones of the same bits: each voice sample by sample, one after another; the
// reverb and the channel mix one sample at a time, the reverb's loops rolled and one mix pass
// for every set of bands; a channel's LFOs one after the other, each generated. The linker
// then drops the staged, side-by-side and lane code. Such a copy only has to keep up with
// real time.
constexpr bool plainPaths = ORVEX_PLAIN_PATHS != 0;

// ---- Checks -------------------------------------------------------------------------

// An int as decimal text, formatted with "%d".
struct DecimalText {
    char text[1024];
};
inline DecimalText toString(int value)
{
    DecimalText result;
    snprintf(result.text, sizeof result.text, "%d", value);
    return result;
}

// Builds "At <file>:<line>:\n<text>". The file is the source path relative to the
// repository root; the line is the number that belongs to the check.
inline void formatCheckMessage(char* out, size_t size, const char* file, int line, const char* text)
{
    snprintf(out, size, "At %s:%s:\n%s", file, toString(line).text, text);
}

// The text of a check that names values, formatted printf-style. The mini variant's checks
// carry no messages, so it formats nothing and needs no formatting from the C library.
template <typename... Values>
void formatCheckText(char* out, size_t size, const char* format, Values... values)
{
#if ORVEX_MINI
    (void)format;
    if (size)
        out[0] = '\0';
    ((void)values, ...);
#else
    snprintf(out, size, format, values...);
#endif
}

[[noreturn]] inline void failCheck(int line, const char* text, const char* file)
{
#if ORVEX_MINI
    (void)line;
    (void)text;
    (void)file;
    Orvex::Platform::endProcess(1); // no messages in this variant: end the process rather than go on
#else
    char message[2048];
    formatCheckMessage(message, sizeof message, file, line, text);
    throw Exception(message);
#endif
}

// The engine's internal check: when `ok` is false, the player variant throws Exception with
// the check message; the mini variant ends the process silently.
inline void check(bool ok, int line, const char* text, const char* file = __builtin_FILE())
{
    if (__builtin_expect(!ok, 0))
        failCheck(line, text, file);
}

// ---- Results of the platform ----------------------------------------------------------

// A sound-device operation's result: the player variant throws DSException for any
// non-zero code, naming the operation; the mini variant ignores it and goes on.
inline void checkSound(int result, const char* operation)
{
#if ORVEX_MINI
    (void)result;
    (void)operation;
#else
    if (result != 0)
        throw DSException(result, operation);
#endif
}

// A system call's errno result: Win32Exception with the system's text in the player variant,
// ignored in the mini variant.
inline void checkSystem(int error)
{
#if ORVEX_MINI
    (void)error;
#else
    if (error != 0)
        throw Win32Exception(error);
#endif
}

// Runs body() on a thread of the engine. In the player variant an exception that escapes it
// is caught there and its message returned (a copy from malloc, for the caller to free), so
// the program can report it; null when body() returned. The mini variant has no exceptions.
template <typename Body>
char* catchFailure(Body body)
{
#if ORVEX_MINI
    body();
    return nullptr;
#else
    try {
        body();
    } catch (const Exception& failure) {
        return strdup(failure.what());
    } catch (...) {
        return strdup("unexpected failure");
    }
    return nullptr;
#endif
}

// Fails on this thread with a message that catchFailure took from another: Exception with
// that message in the player variant; the mini variant, which never catches one, ends the
// process.
[[noreturn]] inline void raiseFailure(const char* message)
{
#if ORVEX_MINI
    (void)message;
    Orvex::Platform::endProcess(1);
#else
    throw Exception(message);
#endif
}

// ---- Engine mutex -------------------------------------------------------------------

#if ORVEX_MINI
// The mini variant has no engine mutex: the streaming thread is the engine's only user.
struct EngineMutex {};
struct EngineLock {
    explicit EngineLock(EngineMutex&) {}
};
#else
// The player variant's engine mutex: a mutex that cannot be created raises Win32Exception
// with the system's text for the error.
class EngineMutex : public Orvex::Platform::Mutex {
public:
    EngineMutex() { checkSystem(create()); }
};
using EngineLock = Orvex::Platform::MutexLock;
#endif

// ---- Float to integer ---------------------------------------------------------------

// Saturating conversion of an already rounded value; NaN becomes 0.
inline int saturateToInt(double whole)
{
    if (!(whole == whole))
        return 0;
    if (whole >= 2147483647.0)
        return INT_MAX;
    if (whole <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(whole);
}

// The engine's float-to-integer conversion: truncation toward zero in the player variant,
// nearest with ties to even in the mini variant. NaN gives 0, out-of-range values saturate.
inline int toInt(double x)
{
#if ORVEX_MINI
    return saturateToInt(__builtin_rint(x));
#else
    return saturateToInt(__builtin_trunc(x));
#endif
}
inline int toInt(float x) { return toInt(static_cast<double>(x)); }

// toInt of four floats at once, for floats within the int range or NaN (which gives 0).
inline __m128i toIntLanes(__m128 x)
{
#if ORVEX_MINI
    const __m128i whole = _mm_cvtps_epi32(x); // nearest, ties to even: the processor's own mode
#else
    const __m128i whole = _mm_cvttps_epi32(x);
#endif
    return _mm_and_si128(whole, _mm_castps_si128(_mm_cmpord_ps(x, x)));
}

// Floor of a value: the largest whole number not above it in the player variant,
// truncation toward zero in the mini variant.
inline double floorD(double x)
{
#if ORVEX_MINI
    return __builtin_trunc(x);
#else
    return __builtin_floor(x);
#endif
}
inline float floorF(float x) { return static_cast<float>(floorD(static_cast<double>(x))); }

// x - floorD(x) (floorF for a float), the wrap of a phase into [0, 1). A phase that has
// taken one step is mostly below 2, where the floor is 0 or 1 in both variants and needs no
// library call; 0 itself takes the full path, so that -0 still becomes +0.
template <typename Real>
inline Real wrapPhase(Real x)
{
    if (x > Real(0) && x < Real(1))
        return x;
    if (x >= Real(1) && x < Real(2))
        return x - Real(1);
    return x - static_cast<Real>(floorD(x));
}

// ---- Velocity and string delay ------------------------------------------------------

// Velocity of a note event from its value byte 0..255.
inline float noteVelocity(int value)
{
#if ORVEX_MINI
    return static_cast<float>(value) * (1.0f / 255.0f);
#else
    return static_cast<float>(value / 255.0);
#endif
}

// The divisor constant of the string model's delay length (length / 2 / (x * constant)).
#if ORVEX_MINI
constexpr double stringDelayConstant = 1372.4999785423279;
#else
constexpr double stringDelayConstant = 1372.5;
#endif

// ---- Single-precision math ----------------------------------------------------------
// Each takes floats and returns a float. The player variant computes in double with the C
// library's functions (librarymath.h) and rounds once; the mini variant uses the x87 instructions, power as
// 2^(y * log2 x), meant for positive bases.

#if ORVEX_MINI
inline long double x87Exp2(long double z)
{
    // Split into whole and fraction, an infinite z would give inf - inf: a base of 0 (a
    // resonance of 0) must still give 0, or infinity for a negative exponent.
    if (__builtin_isinf(z))
        return z > 0 ? z : 0.0L;
    long double whole;
    __asm__("frndint" : "=t"(whole) : "0"(z));
    long double fraction = z - whole;
    long double m;
    __asm__("f2xm1" : "=t"(m) : "0"(fraction));
    m += 1.0L;
    long double result;
    __asm__("fscale" : "=t"(result) : "0"(m), "u"(whole));
    return result;
}
inline float fpow(float base, float exponent)
{
    long double z;
    __asm__("fyl2x" : "=t"(z) : "0"(static_cast<long double>(base)), "u"(static_cast<long double>(exponent)) : "st(1)");
    return static_cast<float>(x87Exp2(z));
}
inline float fsin(float x)
{
    long double r;
    __asm__("fsin" : "=t"(r) : "0"(static_cast<long double>(x)));
    return static_cast<float>(r);
}
inline float fcos(float x)
{
    long double r;
    __asm__("fcos" : "=t"(r) : "0"(static_cast<long double>(x)));
    return static_cast<float>(r);
}
inline float ftan(float x)
{
    // fptan reduces only arguments below 2^63; beyond that it pushes no 1.0 and the pop
    // that follows would take the argument itself. Such angles are NaN here, as infinity is.
    if (!(__builtin_fabsf(x) < 9223372036854775808.0f))
        return __builtin_nanf("");
    long double r;
    __asm__("fptan\n\tfstp %%st(0)" : "=t"(r) : "0"(static_cast<long double>(x)));
    return static_cast<float>(r);
}
inline float fsqrt(float x)
{
    long double r;
    __asm__("fsqrt" : "=t"(r) : "0"(static_cast<long double>(x)));
    return static_cast<float>(r);
}
#else
inline float fpow(float base, float exponent) { return libraryPow(base, exponent); }
inline float fsin(float x) { return librarySin(x); }
inline float fcos(float x) { return libraryCos(x); }
inline float ftan(float x) { return libraryTan(x); }
inline float fsqrt(float x) { return librarySqrt(x); }
#endif

// Semitone ratio 2^(x/12), computed in double as exp(x * ln 2 / 12).
inline double semitoneRatio(float x)
{
    return libraryExp(static_cast<double>(x) * 0.69314718055994530942 / 12.0);
}

ORVEX_END
