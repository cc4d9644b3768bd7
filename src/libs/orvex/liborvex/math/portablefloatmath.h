#pragma once
// Sine, cosine, tangent, power and square root of floats, each the float nearest to the
// exact value, as the engine's single-precision helpers get them from the Linux C library:
// that library computes in double, and its double result rounds to the same float except
// on a few inputs whose exact value lies almost on a rounding boundary. Those inputs (found
// by comparing over every float the engine can pass) are listed with the library's float.
// Computed here with integer and double arithmetic only, so every platform gives the same
// bits.
#include "liborvex/variant.h"

ORVEX_BEGIN

float portableSin(float x);
float portableCos(float x);
float portableTan(float x);
float portablePow(float base, float exponent);
float portableSqrt(float x);

ORVEX_END
