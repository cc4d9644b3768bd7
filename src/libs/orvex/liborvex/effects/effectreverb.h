#pragma once
// A comb-and-allpass reverberator: two banks of eight lowpass-feedback combs in parallel,
// each bank followed by four allpasses in series; bank B is tuned 23 samples longer than
// bank A. The output is bank A, bank B crossfed by width, and the dry input.
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/nodedescription.h"

ORVEX_BEGIN

constexpr int reverbCombCount = 8;
constexpr int reverbAllpassCount = 4;
// The samples run four at a time, one per SSE lane, or eight in AVX2 lanes where the
// processor has them, so each buffer is followed by eight cells that stand in for its first
// cells while a group crosses the buffer's end: every group then reads and writes adjacent
// cells (it reaches at most seven past the end; the eighth lets two SSE registers carry the
// copies).
constexpr int reverbWrapCells = 8;
constexpr int reverbStorageSize = 25450 + 24 * reverbWrapCells; // the 24 buffers and their wrap cells

// Adding and removing 1e-18 flushes values below about 5.2e-26 to zero, so decaying tails
// never reach denormal numbers.
constexpr float reverbFlush = 1e-18f;

struct ReverbComb {
    float feedback;
    float store; // the one-pole lowpass state
    float damp1;
    float damp2;
    float* buffer; // size cells, then reverbWrapCells
    int size;
    int position;
};

struct ReverbAllpass {
    float feedback;
    float* buffer; // size cells, then reverbWrapCells
    int size;
    int position;
};

class EffectReverb : public EffectBase {
public:
    EffectReverb();
    // Sets all 16 combs from roomSize and damping and records them as applied.
    void updateCombs();
    void process(int frameCount) override;
    void registerParameters(ParameterDestination* table) override;

    // The track record: roomSize, damping, dryAmount, width; all four are controllers.
    static const NodeDescription description;

    // Read once per process call, so a controller change lands at the next call.
    float roomSize;  // comb feedback roomSize * 0.28 + 0.7
    float damping;   // lowpass inside each comb
    float dryAmount;
    float width; // 1: bank A only; 0: both banks alike

    // State.
    float appliedRoomSize;
    float appliedDamping;
    ReverbComb combsA[reverbCombCount];
    ReverbComb combsB[reverbCombCount];
    ReverbAllpass allpassesA[reverbAllpassCount];
    ReverbAllpass allpassesB[reverbAllpassCount];
    float storage[reverbStorageSize]; // the buffers of all 24 filters, each with its wrap cells
};

ORVEX_END
