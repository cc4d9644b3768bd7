/*
 * Runs the distortion either as a chain node or on buffers the caller supplies. Both routes end in
 * distortSamples, which gets the whole object, so parameters, filter and clipping and delay state
 * persist between calls. The description ties record fields to members by offset and refreshes the
 * filter's derived values after loading.
 */
#include "liborvex/effects/effectdistortion.h"

#include "liborvex/effects/distortionsteps.h"

ORVEX_BEGIN

EffectDistortion::EffectDistortion()
    : EffectBase(nodeDistortion, 1), drive(0), clipSpeed(0), threshold(0.8f), clipTarget(0.3f), delay(0),
      outputLevel(0.8f), feedback(0), filterMix(0), filter(), clipping(false), heldLevel(0), delayLine{}, readIndex(0),
      writeIndex(0)
{
    filter.cutoff = 0.5f;
    filter.resonance = 1.0f;
    // Must follow the two assignments above, since the coefficients are derived from cutoff and
    // resonance.
    filter.updateCoefficients();
}

// Needs inputs[0] connected; distort itself does not, so a voice can call it without a chain.
void EffectDistortion::process(int frameCount) { distort(frameCount, inputs[0]->output.data(), output.data()); }

void EffectDistortion::registerParameters(ParameterDestination* table)
{
    registerControllers(table, *this, description);
}

namespace {

// The lowpass is stable while its cutoff angle lies below a quarter turn and its damping
// term stays positive.
const NodeField distortionFields[] = {
    {"drive", offsetof(EffectDistortion, drive)},
    {"clipSpeed", offsetof(EffectDistortion, clipSpeed)},
    {"clipTarget", offsetof(EffectDistortion, clipTarget)},
    {"threshold", offsetof(EffectDistortion, threshold)},
    {"outputLevel", offsetof(EffectDistortion, outputLevel)},
    {"feedback", offsetof(EffectDistortion, feedback)},
    {"delay", offsetof(EffectDistortion, delay)},
    {"filterMix", offsetof(EffectDistortion, filterMix)},
    {"filterCutoff", offsetof(EffectDistortion, filter.cutoff), 0.0f, 1.0f},
    {"filterResonance", offsetof(EffectDistortion, filter.resonance), 0.0f},
};

// The controllers are the first eight fields, in record order.
const NodeController distortionControllers[] = {
    {0, 0, 1, 0}, {1, 0, 1, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {4, 0, 1, 0}, {5, 0, 1, 0}, {6, 0, 22050, 0}, {7, 0, 1, 0},
};

} // namespace

const NodeDescription EffectDistortion::description =
    describeEffect<EffectDistortion>(nodeDistortion, "distortion", "dist", distortionFields, distortionControllers,
                                     [](EffectBase& node) {
                                         // Loading writes cutoff and resonance straight into the
                                         // members by offset, which leaves the coefficients at the
                                         // constructor's 0.5 and 1.0 until this recomputes them.
                                         // No controller reaches either field, so playback needs
                                         // no further refresh.
                                         static_cast<EffectDistortion&>(node).filter.updateCoefficients();
                                     });

void EffectDistortion::distort(int frameCount, const float* input, float* output)
{
    distortSamples(*this, frameCount, input, output);
}

ORVEX_END
