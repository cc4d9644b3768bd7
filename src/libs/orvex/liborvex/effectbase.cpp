/*
 * Gives a node its output block of maxBlockFrames floats and, by default, no controller
 * parameters.
 */
#include "liborvex/effectbase.h"

ORVEX_BEGIN

EffectBase::EffectBase(int type, int inputCapacity)
    : type(type), inputs(inputCapacity), output(maxBlockFrames), synth(nullptr), firstControllerIndex(128)
{
}

EffectBase::~EffectBase() = default;

void EffectBase::registerParameters(ParameterDestination*) {}

ORVEX_END
