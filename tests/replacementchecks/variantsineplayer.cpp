#include "variantsine.h"

#include "liborvex/policy.h"

float playerVariantSine(float x) { return Orvex::fsin(x); }
