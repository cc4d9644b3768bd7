#pragma once
// A patch and a pair of channel LFOs to build voices from, with the sequences they draw
// from set back to their start so that every test sees the same draws.
#include "liborvex/random.h"
#include "liborvex/voicepool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace VoiceTesting {

using namespace Orvex;

// The k-th value (k from 1) of a random sequence that starts at state 1.
inline float randomValue(int k)
{
    uint32_t state = 1;
    for (int i = 0; i < k; i++)
        state *= 16807u;
    return static_cast<float>(static_cast<int32_t>(state) / 2147483648.0);
}

inline float unipolarValue(int k) { return randomValue(k) * 0.5f + 0.5f; }

// A voice of the fixture's pool, handed back to it when the pointer goes.
struct VoiceReturn {
    VoicePool* pool;
    void operator()(Voice* voice) const { pool->destroy(voice); }
};
using VoicePtr = std::unique_ptr<Voice, VoiceReturn>;

class VoiceFixture : public ::testing::Test {
protected:
    VoiceFixture()
    {
        channelLfos = std::make_unique<Lfo[]>(2);
        for (int k = 0; k < 2; k++)
            channelLfos[k].start(sequences.lfo);
        pool->sequences = &sequences;
        resetSequences();
    }

public:
    void resetSequences() { sequences = EngineSequences(); }
    EngineSequences sequences;

protected:
    VoicePtr makeVoice(int key = 60, float velocity = 1.0f, const Voice* previous = nullptr)
    {
        return VoicePtr(pool->create(&patch, channelLfos.get(), key, velocity, 0, previous), VoiceReturn{pool.get()});
    }

    // Envelope 1 at a constant 1.0 from its first update: a steady modulation source.
    void makeEnvelope1Constant()
    {
        float* set = patch.envelopes[0];
        set[0] = 1.0f;
        set[1] = 0.0f;
        set[2] = 1.0f;
        set[3] = 0.0f;
        patch.modulatorMask |= ModulationSource::Envelope1;
    }

    void route(int target, int source, float depth, int depthSource = -1)
    {
        patch.modulations[target].add({source, depth, depthSource});
        patch.modulatorMask |= static_cast<unsigned>(source);
    }

    Patch patch;
    std::unique_ptr<Lfo[]> channelLfos;
    std::unique_ptr<VoicePool> pool = std::make_unique<VoicePool>();
};

} // namespace VoiceTesting
