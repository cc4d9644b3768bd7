#include "liborvex/voice/voice.h"
#include "liborvex/voice/voicesamplesteps.h"

ORVEX_BEGIN

// The per-sample path: every step of every sample in the order of the rules, the lists summed
// where each step reads them. It is the plain path, the one the others must equal bit for bit:
// the golden renders and the reference model (tests/reference) check it, and the plain copy of
// the engine (tests/plaincopy), which renders every voice by it, gives the mini variant's bits.

// Everything of a sample after the modulators and depths, with the lists read through
// `lists`: the sample times the output gain, which the caller adds to its block.
inline float Voice::soundSample(const CallSettings& call)
{
    const LiveLists lists{routing};
    float mix = oscillatorMix(call, lists, phase);
    mix = addString(mix, call, lists);
    float y = filter.process(mix, *patch, routing);
    y = applyAmplitude(y, lists);
    double pitchFactor[oscillatorCount];
    pitchFactors(pitchFactor, call, lists);
    advancePhases(pitchFactor, call);
    return call.outputGain * y;
}

void Voice::renderPerSample(const CallSettings& call, float* out, int n)
{
    for (int j = 0; j < n; j++) {
        updateModulators(call, j);
        updateModulatedDepths(call);
        out[j] = out[j] + soundSample(call);
    }
}

ORVEX_END
