#include "liborvex/voice/envelope.h"

#include "liborvex/math/lanes.h"

ORVEX_BEGIN

Envelope::Envelope(const float* parameters)
    : stage(EnvelopeStage::Attack), finished(false), level(0.0f), attack(parameters), decay(parameters + 1),
      sustain(parameters + 2), release(parameters + 3)
{
}

void Envelope::startLegato(float sustainLevel)
{
    stage = EnvelopeStage::Sustain;
    level = sustainLevel;
}

// The updates stage by stage: a stage's step is the same for the whole run (the patch changes
// only between calls), so each stage runs as one loop of its sums, and where the level cannot
// change (the sustain, a finished release, an unknown stage) the rest is filled at once.
void Envelope::run(bool gate, float* levels, int m)
{
    int j = 0;
    while (j < m) {
        if (stage != EnvelopeStage::Release && !gate) {
            stage = EnvelopeStage::Release;
            levels[j++] = level;
            continue;
        }
        bool ends = false;
        if (stage == EnvelopeStage::Attack) {
            const float step = *attack;
            while (j < m && !ends) {
                level = attackStep(level, step, ends);
                levels[j++] = level;
            }
            if (ends)
                stage = EnvelopeStage::Decay;
        } else if (stage == EnvelopeStage::Decay) {
            const float step = *decay;
            const float target = *sustain;
            while (j < m && !ends) {
                level = decayStep(level, step, target, ends);
                levels[j++] = level;
            }
            if (ends)
                stage = EnvelopeStage::Sustain;
        } else if (stage == EnvelopeStage::Release && !finished) {
            const float step = *release;
            while (j < m && !ends) {
                level = releaseStep(level, step, ends);
                levels[j++] = level;
            }
            finished = ends;
        } else {
            for (; j < m; j++)
                levels[j] = level;
        }
    }
}


namespace {

// The state of up to four envelopes in lanes, with their steps and levels for the run.
struct EnvelopeLanes {
    __m128 level;
    __m128i stage;
    __m128i finished;
    __m128i gate;
    __m128 attack, decay, sustain, release;
};

// One update in each lane: each lane takes the steps of the stages that may occur (the stage
// rules of envelope.h) and keeps the one of its own stage, so the lanes never wait on a
// branch. A gate that is off switches the stage only at the run's first update (Switching):
// after it such a lane is in the release. A stage that no lane is in, or can reach, is not computed (a lane that is not in
// the attack cannot come back to it, and only the attack leads into the decay).
template <bool Switching, bool AttackOn, bool DecayOn, bool ReleaseOn>
inline void updateLanes(EnvelopeLanes& e)
{
    const __m128i allSet = _mm_set1_epi32(-1);
    const __m128i decayStage = _mm_set1_epi32(EnvelopeStage::Decay);
    const __m128i inRelease = _mm_cmpeq_epi32(e.stage, _mm_set1_epi32(EnvelopeStage::Release));
    const __m128i switching =
        Switching ? _mm_andnot_si128(_mm_or_si128(inRelease, e.gate), allSet) : _mm_setzero_si128();
    __m128 next = e.level;
    if (ReleaseOn) {
        const __m128i releasing = _mm_andnot_si128(e.finished, inRelease);
        __m128 faded;
        const __m128 released = releaseStep(e.level, e.release, faded);
        next = selectLanes(_mm_castsi128_ps(releasing), released, next);
        e.finished = _mm_or_si128(e.finished, _mm_and_si128(releasing, _mm_castps_si128(faded)));
    }
    __m128i stage = selectLanes(switching, _mm_set1_epi32(EnvelopeStage::Release), e.stage);
    if (DecayOn) {
        const __m128i inDecay = _mm_andnot_si128(switching, _mm_cmpeq_epi32(e.stage, decayStage));
        __m128 fallen;
        const __m128 decayed = decayStep(e.level, e.decay, e.sustain, fallen);
        next = selectLanes(_mm_castsi128_ps(inDecay), decayed, next);
        const __m128i decayEnds = _mm_and_si128(inDecay, _mm_castps_si128(fallen));
        stage = selectLanes(decayEnds, _mm_set1_epi32(EnvelopeStage::Sustain), stage);
    }
    if (AttackOn) {
        const __m128i attackStage = _mm_set1_epi32(EnvelopeStage::Attack);
        const __m128i inAttack = _mm_andnot_si128(switching, _mm_cmpeq_epi32(e.stage, attackStage));
        __m128 risen;
        const __m128 attacked = attackStep(e.level, e.attack, risen);
        next = selectLanes(_mm_castsi128_ps(inAttack), attacked, next);
        const __m128i attackEnds = _mm_and_si128(inAttack, _mm_castps_si128(risen));
        stage = selectLanes(attackEnds, decayStage, stage);
    }
    e.level = next;
    e.stage = stage;
}

template <int Registers, bool AttackOn, bool DecayOn, bool ReleaseOn>
void updateLanesAlong(EnvelopeLanes* e, WideLanes& out, int from, int m)
{
    for (int j = from; j < m; j++) {
        for (int r = 0; r < Registers; r++) {
            updateLanes<false, AttackOn, DecayOn, ReleaseOn>(e[r]);
            _mm_store_ps(out[j] + laneCount * r, e[r].level);
        }
    }
}

using LanesAlong = void (*)(EnvelopeLanes*, WideLanes&, int, int);
// By attack, decay, release in the lanes (bits 4, 2, 1). Without any the levels hold.
template <int Registers>
constexpr LanesAlong lanesAlong[8] = {
    updateLanesAlong<Registers, false, false, false>, updateLanesAlong<Registers, false, false, true>,
    updateLanesAlong<Registers, false, true, false>,  updateLanesAlong<Registers, false, true, true>,
    updateLanesAlong<Registers, true, true, false>,   updateLanesAlong<Registers, true, true, true>,
    updateLanesAlong<Registers, true, true, false>,   updateLanesAlong<Registers, true, true, true>,
};

} // namespace

// Envelopes whose level cannot change this run (in the sustain with the gate on, or at the
// end of the release) are filled one by one instead.
void Envelope::runSideBySide(Envelope* const* envelopes, const bool* gates, float* const* levels, int count, int m,
                             WideLanes& scratch)
{
    bool moving = false;
    for (int v = 0; v < count; v++) {
        const Envelope& e = *envelopes[v];
        const bool still = (e.stage == EnvelopeStage::Sustain && gates[v]) ||
                           (e.stage == EnvelopeStage::Release && e.finished);
        moving = moving || !still;
    }
    if (count == 1 || !moving || m == 0) {
        for (int v = 0; v < count; v++)
            envelopes[v]->run(gates[v], levels[v], m);
        return;
    }

    // Lanes without an envelope hold a sustain with the gate on, which never changes.
    constexpr int lanes = wideLaneCount;
    alignas(16) float level[lanes] = {}, attack[lanes] = {}, decay[lanes] = {};
    alignas(16) float sustain[lanes] = {}, release[lanes] = {};
    alignas(16) int stage[lanes], finished[lanes] = {}, gateOn[lanes];
    for (int v = 0; v < lanes; v++) {
        stage[v] = EnvelopeStage::Sustain;
        gateOn[v] = -1;
    }
    for (int v = 0; v < count; v++) {
        const Envelope& e = *envelopes[v];
        level[v] = e.level;
        attack[v] = *e.attack;
        decay[v] = *e.decay;
        sustain[v] = *e.sustain;
        release[v] = *e.release;
        stage[v] = e.stage;
        finished[v] = e.finished ? -1 : 0;
        gateOn[v] = gates[v] ? -1 : 0;
    }
    const int registers = (count + laneCount - 1) / laneCount;
    EnvelopeLanes e[lanes / laneCount];
    for (int r = 0; r < registers; r++) {
        const int first = laneCount * r;
        e[r].level = _mm_load_ps(level + first);
        e[r].stage = _mm_load_si128(reinterpret_cast<const __m128i*>(stage + first));
        e[r].finished = _mm_load_si128(reinterpret_cast<const __m128i*>(finished + first));
        e[r].gate = _mm_load_si128(reinterpret_cast<const __m128i*>(gateOn + first));
        e[r].attack = _mm_load_ps(attack + first);
        e[r].decay = _mm_load_ps(decay + first);
        e[r].sustain = _mm_load_ps(sustain + first);
        e[r].release = _mm_load_ps(release + first);
        updateLanes<true, true, true, true>(e[r]);
        _mm_store_ps(scratch[0] + first, e[r].level);
        _mm_store_si128(reinterpret_cast<__m128i*>(stage + first), e[r].stage);
        _mm_store_si128(reinterpret_cast<__m128i*>(finished + first), e[r].finished);
    }
    int stages = 0;
    for (int v = 0; v < laneCount * registers; v++) {
        if (stage[v] == EnvelopeStage::Attack)
            stages |= 4;
        if (stage[v] == EnvelopeStage::Decay)
            stages |= 2;
        if (stage[v] == EnvelopeStage::Release && !finished[v])
            stages |= 1;
    }
    // The registers' chains interleave, each waiting while the others step.
    switch (registers) {
    case 1:
        lanesAlong<1>[stages](e, scratch, 1, m);
        break;
    case 2:
        lanesAlong<2>[stages](e, scratch, 1, m);
        break;
    case 3:
        lanesAlong<3>[stages](e, scratch, 1, m);
        break;
    default:
        lanesAlong<4>[stages](e, scratch, 1, m);
        break;
    }
    fromLanes(levels, scratch, count, m);
    for (int r = 0; r < registers; r++) {
        const int first = laneCount * r;
        _mm_store_ps(level + first, e[r].level);
        _mm_store_si128(reinterpret_cast<__m128i*>(stage + first), e[r].stage);
        _mm_store_si128(reinterpret_cast<__m128i*>(finished + first), e[r].finished);
    }
    for (int v = 0; v < count; v++) {
        Envelope& env = *envelopes[v];
        env.level = level[v];
        env.stage = stage[v];
        env.finished = finished[v] != 0;
    }
}

ORVEX_END
