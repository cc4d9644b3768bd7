#include "variantsine.h"

#include "liborvex/policy.h"

float miniVariantSine(float x) { return Orvex::fsin(x); }
