/*
 * Gives a voice's distortion its starting values and runs blocks through distortSamples, which
 * works on the object itself.
 */
#include "liborvex/voice/voicedistortion.h"

#include "liborvex/effects/distortionsteps.h"

ORVEX_BEGIN

VoiceDistortion::VoiceDistortion()
    : drive(0), clipSpeed(0), threshold(0.8f), clipTarget(0.3f), outputLevel(0.8f), feedback(0), delay(0),
      filterMix(0), filter(), clipping(false), heldLevel(0), delayLine{}, readIndex(0), writeIndex(0)
{
    filter.cutoff = 0.5f;
    filter.resonance = 1.0f;
    filter.updateCoefficients();
}

void VoiceDistortion::distort(int frameCount, const float* input, float* output)
{
    // The voice filter passes one array as both input and output, so a sample must be read before
    // its slot is written.
    distortSamples(*this, frameCount, input, output);
}

ORVEX_END
