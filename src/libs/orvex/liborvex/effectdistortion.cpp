#include "liborvex/effectdistortion.h"

#include "liborvex/distortionsteps.h"

ORVEX_BEGIN

EffectDistortion::EffectDistortion()
    : EffectBase(nodeDistortion, 1), drive(0), clipSpeed(0), threshold(0.8f), clipTarget(0.3f), outputLevel(0.8f),
      feedback(0), delay(0), filterMix(0), filter(), clipping(false), heldLevel(0), delayLine{}, readIndex(0),
      writeIndex(0)
{
    filter.cutoff = 0.5f;
    filter.resonance = 1.0f;
    filter.updateCoefficients();
}

void EffectDistortion::process(int frameCount) { distort(frameCount, inputs[0]->output.data(), output.data()); }

void EffectDistortion::registerParameters(ParameterDestination* table)
{
    ParameterDestination* entry = table + firstControllerIndex;
    entry[0].configureForAllChannels(0, 1, &drive);
    entry[1].configureForAllChannels(0, 1, &clipSpeed);
    entry[2].configureForAllChannels(0, 1, &clipTarget);
    entry[3].configureForAllChannels(0, 1, &threshold);
    entry[4].configureForAllChannels(0, 1, &outputLevel);
    entry[5].configureForAllChannels(0, 1, &feedback);
    entry[6].configureForAllChannels(0, 22050, &delay);
    entry[7].configureForAllChannels(0, 1, &filterMix);
}

void EffectDistortion::distort(int frameCount, const float* input, float* output)
{
    distortSamples(*this, frameCount, input, output);
}

ORVEX_END
