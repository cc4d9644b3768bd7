#pragma once
// The C library's maths as the engine uses it: sine, cosine, tangent, power and square root
// of floats (computed in double, rounded to float) and exp in double. The engine's bits are
// those of the Linux C library. A Windows build links another library, whose last bits
// differ, and the WebAssembly build of the page yet another, so both compute the same results
// themselves (portableexp.h, portablefloatmath.h): equal to the Linux library's on every input
// the engine can pass, as tests/math's checker shows.
#include "liborvex/variant.h"

#include <math.h>

#if defined(_WIN32) || defined(__wasm__)
#include "liborvex/math/portableexp.h"
#include "liborvex/math/portablefloatmath.h"
#endif

ORVEX_BEGIN

#if defined(_WIN32) || defined(__wasm__)
inline float librarySin(float x) { return portableSin(x); }
inline float libraryCos(float x) { return portableCos(x); }
inline float libraryTan(float x) { return portableTan(x); }
inline float libraryPow(float base, float exponent) { return portablePow(base, exponent); }
inline float librarySqrt(float x) { return portableSqrt(x); }
inline double libraryExp(double x) { return portableExp(x); }
#else
inline float librarySin(float x) { return static_cast<float>(sin(static_cast<double>(x))); }
inline float libraryCos(float x) { return static_cast<float>(cos(static_cast<double>(x))); }
inline float libraryTan(float x) { return static_cast<float>(tan(static_cast<double>(x))); }
inline float libraryPow(float base, float exponent)
{
    return static_cast<float>(pow(static_cast<double>(base), static_cast<double>(exponent)));
}
inline float librarySqrt(float x) { return static_cast<float>(sqrt(static_cast<double>(x))); }
inline double libraryExp(double x) { return exp(x); }
#endif

ORVEX_END
