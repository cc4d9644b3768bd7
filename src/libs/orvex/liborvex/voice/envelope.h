#pragma once
// Four-stage envelope of a voice. Its steps and sustain level are read live from one of the
// patch's envelope parameter sets, so controller changes reach sounding notes.
#include "liborvex/math/lanes.h"
#include "liborvex/track/patch.h"

ORVEX_BEGIN

class Envelope {
public:
    // parameters: four consecutive floats, attack step, decay step, sustain level, release step.
    explicit Envelope(const float* parameters);

    // One sample step; inline, as the voice runs it for every envelope at every sample.
    void update(bool gate);
    // Start of a legato voice: hold at the given level as if the sustain had been reached.
    void startLegato(float sustainLevel);
    // m updates with the same gate, the level after each into levels.
    void run(bool gate, float* levels, int m);
    // The same for `count` envelopes (at most wideLaneCount), each with its own gate and
    // levels, side by side: one lane for each, doing the operations of update, four to an SSE
    // register. scratch: where the lanes' levels wait before they go into the rows.
    static void runSideBySide(Envelope* const* envelopes, const bool* gates, float* const* levels, int count, int m,
                              WideLanes& scratch);

    int stage; // an EnvelopeStage
    bool finished;
    float level;
    const float* attack;
    const float* decay;
    const float* sustain;
    const float* release;
};

// The rule of each stage in which the level moves, written once for one envelope (Real float)
// and for envelopes side by side (__m128, one in each lane): the level after one step, and
// in `ends` whether the stage ends with it.
template <typename Real, typename Mask>
inline Real attackStep(Real level, Real attack, Mask& ends)
{
    const Real one = broadcast<Real>(1.0);
    const Real rising = level + attack;
    ends = atLeast(rising, one);
    return choose(ends, one, rising);
}

template <typename Real, typename Mask>
inline Real decayStep(Real level, Real decay, Real sustain, Mask& ends)
{
    const Real falling = level - decay;
    ends = atMost(falling, sustain);
    return choose(ends, sustain, falling);
}

// Past 0 the release ends at 0, and the envelope is finished.
template <typename Real, typename Mask>
inline Real releaseStep(Real level, Real release, Mask& ends)
{
    const Real fading = level - release;
    ends = below(fading, broadcast<Real>(0.0));
    return choose(ends, broadcast<Real>(0.0), fading);
}

inline void Envelope::update(bool gate)
{
    // A gate that goes off only switches the stage; the release starts with the next update.
    if (stage != EnvelopeStage::Release && !gate) {
        stage = EnvelopeStage::Release;
        return;
    }
    bool ends;
    switch (stage) {
    case EnvelopeStage::Attack:
        level = attackStep(level, *attack, ends);
        if (ends)
            stage = EnvelopeStage::Decay;
        break;
    case EnvelopeStage::Decay:
        level = decayStep(level, *decay, *sustain, ends);
        if (ends)
            stage = EnvelopeStage::Sustain;
        break;
    case EnvelopeStage::Release:
        if (!finished) {
            level = releaseStep(level, *release, ends);
            finished = ends;
        }
        break;
    default:
        break;
    }
}

ORVEX_END
