#pragma once
// What the chained render of a voice keeps through a stage: the recorded values of every
// modulation source at each sample, the lists' sums and products, the oscillators' phases and
// terms, and the mix.
#include "liborvex/voice/voice.h"

ORVEX_BEGIN

struct ChainedStageWork {
    static constexpr int length = Voice::stageLength;
    float envelope[envelopeCount][length];
    float lfo[lfoCount][length];
    float depth[depthValueCount][length];
    // Oscillator k's output before the stage at [k][0], after sample j at [k][j + 1]: a list
    // read before the oscillator in a sample reads it from [k], one read after it from [k] + 1.
    float oscillator[oscillatorCount][length + 1];
    float values[modulationListCount][length];
    double phases[oscillatorCount][length];
    double sparePhases[length]; // where the phases of a lane without an oscillator go
    double pitchFactor[oscillatorCount][length];
    double glideProgress[length + 1];
    bool passesEnd[length]; // oscillator 1's phase reaches 1 with the step of the sample
    float terms[oscillatorCount][length];
    float mix[length];
};

ORVEX_END
