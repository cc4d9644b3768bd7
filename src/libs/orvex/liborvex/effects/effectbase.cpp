#include "liborvex/effects/effectbase.h"

#include <string.h>

ORVEX_BEGIN

EffectBase::EffectBase(int type, int inputCapacity)
    : type(type), inputs(inputCapacity), output(maxBlockFrames), synth(nullptr),
      firstControllerIndex(unreachableController), listings(0)
{
    // A node can read an input that runs after it in its chain, so the first block it reads
    // is the input's block as constructed.
    memset(output.data(), 0, sizeof(float) * maxBlockFrames);
}

EffectBase::~EffectBase() = default;

void EffectBase::registerParameters(ParameterDestination*) {}

ORVEX_END
