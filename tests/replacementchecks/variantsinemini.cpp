/*
 * Forwards to the fsin and fsqrt that this source's build selects.
 */
#include "variantsine.h"

#include "liborvex/policy.h"

float miniVariantSine(float x) { return Orvex::fsin(x); }

float miniVariantSquareRoot(float x) { return Orvex::fsqrt(x); }
