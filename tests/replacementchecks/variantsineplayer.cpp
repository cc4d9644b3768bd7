/*
 * The same two forwarders under player names, so both variants link together.
 */
#include "variantsine.h"

#include "liborvex/policy.h"

float playerVariantSine(float x) { return Orvex::fsin(x); }

float playerVariantSquareRoot(float x) { return Orvex::fsqrt(x); }
