#include "liborvex/voice/envelope.h"

#include "liborvex/math/lanes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// change (the sustain, a finished release, an unknown stage) the rest is filled at once. The
// level is a local through the run, as the rows it is stored into could be the member.
void Envelope::run(bool gate, float* levels, int m)
{
    float value = level;
    int j = 0;
    while (j < m) {
        if (stage != EnvelopeStage::Release && !gate) {
            stage = EnvelopeStage::Release;
            levels[j++] = value;
            continue;
        }
        bool ends = false;
        if (stage == EnvelopeStage::Attack) {
            const float step = *attack;
            while (j < m && !ends) {
                value = attackStep(value, step, ends);
                levels[j++] = value;
            }
            if (ends)
                stage = EnvelopeStage::Decay;
        } else if (stage == EnvelopeStage::Decay) {
            const float step = *decay;
            const float target = *sustain;
            while (j < m && !ends) {
                value = decayStep(value, step, target, ends);
                levels[j++] = value;
            }
            if (ends)
                stage = EnvelopeStage::Sustain;
        } else if (stage == EnvelopeStage::Release && !finished) {
            const float step = *release;
            while (j < m && !ends) {
                value = releaseStep(value, step, ends);
                levels[j++] = value;
            }
            finished = ends;
        } else {
            for (; j < m; j++)
                levels[j] = value;
        }
    }
    level = value;
}


namespace {

// The lanes' states and steps for a run, from the first envelope on: where the registers are
// loaded from and stored to.
struct LaneStates {
    alignas(16) float level[wideLaneCount];
    alignas(16) float attack[wideLaneCount];
    alignas(16) float decay[wideLaneCount];
    alignas(16) float sustain[wideLaneCount];
    alignas(16) float release[wideLaneCount];
    alignas(16) int stage[wideLaneCount];
    alignas(16) int finished[wideLaneCount];
    alignas(16) int gate[wideLaneCount];
};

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
// after it such a lane is in the release.
template <bool Switching>
inline void updateLanes(EnvelopeLanes& e)
{
    const __m128i allSet = _mm_set1_epi32(-1);
    const __m128i decayStage = _mm_set1_epi32(EnvelopeStage::Decay);
    const __m128i inRelease = _mm_cmpeq_epi32(e.stage, _mm_set1_epi32(EnvelopeStage::Release));
    const __m128i switching =
        Switching ? _mm_andnot_si128(_mm_or_si128(inRelease, e.gate), allSet) : _mm_setzero_si128();
    __m128 next = e.level;
    const __m128i releasing = _mm_andnot_si128(e.finished, inRelease);
    __m128 faded;
    const __m128 released = releaseStep(e.level, e.release, faded);
    next = selectLanes(_mm_castsi128_ps(releasing), released, next);
    e.finished = _mm_or_si128(e.finished, _mm_and_si128(releasing, _mm_castps_si128(faded)));
    __m128i stage = selectLanes(switching, _mm_set1_epi32(EnvelopeStage::Release), e.stage);
    const __m128i inDecay = _mm_andnot_si128(switching, _mm_cmpeq_epi32(e.stage, decayStage));
    __m128 fallen;
    const __m128 decayed = decayStep(e.level, e.decay, e.sustain, fallen);
    next = selectLanes(_mm_castsi128_ps(inDecay), decayed, next);
    const __m128i decayEnds = _mm_and_si128(inDecay, _mm_castps_si128(fallen));
    stage = selectLanes(decayEnds, _mm_set1_epi32(EnvelopeStage::Sustain), stage);
    const __m128i attackStage = _mm_set1_epi32(EnvelopeStage::Attack);
    const __m128i inAttack = _mm_andnot_si128(switching, _mm_cmpeq_epi32(e.stage, attackStage));
    __m128 risen;
    const __m128 attacked = attackStep(e.level, e.attack, risen);
    next = selectLanes(_mm_castsi128_ps(inAttack), attacked, next);
    const __m128i attackEnds = _mm_and_si128(inAttack, _mm_castps_si128(risen));
    stage = selectLanes(attackEnds, decayStage, stage);
    e.level = next;
    e.stage = stage;
}

template <int Registers>
void updateLanesAlong(EnvelopeLanes* e, WideLanes& out, int from, int m)
{
    for (int j = from; j < m; j++) {
        for (int r = 0; r < Registers; r++) {
            updateLanes<false>(e[r]);
            _mm_store_ps(out[j] + laneCount * r, e[r].level);
        }
    }
}

// The updates of samples from..m-1 while no lane's stage ends: each lane's level plus its step
// (its attack step, or minus its decay or release step, or -0 where the level holds), which
// is its stage rule's sum (x - y is x + -y, and x + -0 is x) as long as the rule's comparison
// does not end the stage; so one sum a sample is all a lane waits on. Returns the first sample
// at which a lane's stage ends (not taken), or m; -1 where a step or a level is a NaN, whose
// sign or payload the sum could change.
template <int Registers>
int straightLanesAlong(EnvelopeLanes* e, WideLanes& out, int from, int m)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 step[Registers], attacking[Registers], decaying[Registers], releasing[Registers];
    __m128 nan = _mm_setzero_ps();
    for (int r = 0; r < Registers; r++) {
        attacking[r] = _mm_castsi128_ps(_mm_cmpeq_epi32(e[r].stage, _mm_set1_epi32(EnvelopeStage::Attack)));
        decaying[r] = _mm_castsi128_ps(_mm_cmpeq_epi32(e[r].stage, _mm_set1_epi32(EnvelopeStage::Decay)));
        releasing[r] = _mm_castsi128_ps(
            _mm_andnot_si128(e[r].finished, _mm_cmpeq_epi32(e[r].stage, _mm_set1_epi32(EnvelopeStage::Release))));
        step[r] = selectLanes(attacking[r], e[r].attack,
                              selectLanes(decaying[r], _mm_xor_ps(e[r].decay, sign),
                                          selectLanes(releasing[r], _mm_xor_ps(e[r].release, sign), sign)));
        nan = _mm_or_ps(nan, _mm_or_ps(_mm_cmpunord_ps(step[r], step[r]), _mm_cmpunord_ps(e[r].level, e[r].level)));
    }
    if (_mm_movemask_ps(nan) != 0)
        return -1;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    for (int j = from; j < m; j++) {
        __m128 stepped[Registers];
        __m128 ends = zero;
        for (int r = 0; r < Registers; r++) {
            stepped[r] = _mm_add_ps(e[r].level, step[r]);
            ends = _mm_or_ps(ends, _mm_or_ps(_mm_and_ps(attacking[r], _mm_cmpge_ps(stepped[r], one)),
                                             _mm_or_ps(_mm_and_ps(decaying[r], _mm_cmple_ps(stepped[r], e[r].sustain)),
                                                       _mm_and_ps(releasing[r], _mm_cmplt_ps(stepped[r], zero)))));
        }
        if (_mm_movemask_ps(ends) != 0)
            return j;
        for (int r = 0; r < Registers; r++) {
            e[r].level = stepped[r];
            _mm_store_ps(out[j] + laneCount * r, stepped[r]);
        }
    }
    return m;
}

// The updates of a run in Registers SSE2 registers: the first (which may switch a stage) for
// every lane, then the rest along the run, straight (straightLanesAlong) up to a sample at
// which a lane's stage ends, that sample by the full update; the registers' chains
// interleave, each waiting while the others step. The states end in `states`, the levels in
// scratch.
template <int Registers>
void runLanes(LaneStates& states, int m, WideLanes& scratch)
{
    EnvelopeLanes e[Registers];
    for (int r = 0; r < Registers; r++) {
        const int first = laneCount * r;
        e[r].level = _mm_load_ps(states.level + first);
        e[r].stage = _mm_load_si128(reinterpret_cast<const __m128i*>(states.stage + first));
        e[r].finished = _mm_load_si128(reinterpret_cast<const __m128i*>(states.finished + first));
        e[r].gate = _mm_load_si128(reinterpret_cast<const __m128i*>(states.gate + first));
        e[r].attack = _mm_load_ps(states.attack + first);
        e[r].decay = _mm_load_ps(states.decay + first);
        e[r].sustain = _mm_load_ps(states.sustain + first);
        e[r].release = _mm_load_ps(states.release + first);
        updateLanes<true>(e[r]);
        _mm_store_ps(scratch[0] + first, e[r].level);
        _mm_store_si128(reinterpret_cast<__m128i*>(states.stage + first), e[r].stage);
        _mm_store_si128(reinterpret_cast<__m128i*>(states.finished + first), e[r].finished);
    }
    for (int j = 1; j < m;) {
        const int end = straightLanesAlong<Registers>(e, scratch, j, m);
        if (end < 0) {
            updateLanesAlong<Registers>(e, scratch, j, m);
            break;
        }
        j = end;
        if (j < m) {
            updateLanesAlong<Registers>(e, scratch, j, j + 1);
            j++;
        }
    }
    for (int r = 0; r < Registers; r++) {
        const int first = laneCount * r;
        _mm_store_ps(states.level + first, e[r].level);
        _mm_store_si128(reinterpret_cast<__m128i*>(states.stage + first), e[r].stage);
        _mm_store_si128(reinterpret_cast<__m128i*>(states.finished + first), e[r].finished);
    }
}

#if defined(__x86_64__)
// The same in AVX2 registers of eight lanes: updateLanes written out in the 256-bit
// instructions, the stage rules' comparisons quiet (a NaN compares false, as in the SSE2
// lanes). Unaligned loads and stores only, as not every system's stack keeps 32-byte alignment.
struct EnvelopeLanesAvx2 {
    __m256 level;
    __m256i stage;
    __m256i finished;
    __m256i gate;
    __m256 attack, decay, sustain, release;
};

template <bool Switching>
__attribute__((target("avx2"))) inline void updateLanesAvx2(EnvelopeLanesAvx2& e)
{
    const __m256i decayStage = _mm256_set1_epi32(EnvelopeStage::Decay);
    const __m256i inRelease = _mm256_cmpeq_epi32(e.stage, _mm256_set1_epi32(EnvelopeStage::Release));
    const __m256i switching = Switching ? _mm256_andnot_si256(_mm256_or_si256(inRelease, e.gate), _mm256_set1_epi32(-1))
                                        : _mm256_setzero_si256();
    const __m256 zero = _mm256_setzero_ps();
    __m256 next = e.level;
    const __m256i releasing = _mm256_andnot_si256(e.finished, inRelease);
    const __m256 fading = _mm256_sub_ps(e.level, e.release);
    const __m256 faded = _mm256_cmp_ps(fading, zero, _CMP_LT_OQ);
    const __m256 released = _mm256_blendv_ps(fading, zero, faded);
    next = _mm256_blendv_ps(next, released, _mm256_castsi256_ps(releasing));
    e.finished = _mm256_or_si256(e.finished, _mm256_and_si256(releasing, _mm256_castps_si256(faded)));
    __m256i stage = _mm256_blendv_epi8(e.stage, _mm256_set1_epi32(EnvelopeStage::Release), switching);
    const __m256i inDecay = _mm256_andnot_si256(switching, _mm256_cmpeq_epi32(e.stage, decayStage));
    const __m256 falling = _mm256_sub_ps(e.level, e.decay);
    const __m256 fallen = _mm256_cmp_ps(falling, e.sustain, _CMP_LE_OQ);
    const __m256 decayed = _mm256_blendv_ps(falling, e.sustain, fallen);
    next = _mm256_blendv_ps(next, decayed, _mm256_castsi256_ps(inDecay));
    const __m256i decayEnds = _mm256_and_si256(inDecay, _mm256_castps_si256(fallen));
    stage = _mm256_blendv_epi8(stage, _mm256_set1_epi32(EnvelopeStage::Sustain), decayEnds);
    const __m256i attackStage = _mm256_set1_epi32(EnvelopeStage::Attack);
    const __m256i inAttack = _mm256_andnot_si256(switching, _mm256_cmpeq_epi32(e.stage, attackStage));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 rising = _mm256_add_ps(e.level, e.attack);
    const __m256 risen = _mm256_cmp_ps(rising, one, _CMP_GE_OQ);
    const __m256 attacked = _mm256_blendv_ps(rising, one, risen);
    next = _mm256_blendv_ps(next, attacked, _mm256_castsi256_ps(inAttack));
    const __m256i attackEnds = _mm256_and_si256(inAttack, _mm256_castps_si256(risen));
    stage = _mm256_blendv_epi8(stage, decayStage, attackEnds);
    e.level = next;
    e.stage = stage;
}

template <int Registers>
__attribute__((target("avx2"))) void updateLanesAlongAvx2(EnvelopeLanesAvx2* e, WideLanes& out, int from, int m)
{
    for (int j = from; j < m; j++) {
        for (int r = 0; r < Registers; r++) {
            updateLanesAvx2<false>(e[r]);
            _mm256_storeu_ps(out[j] + avx2LaneCount * r, e[r].level);
        }
    }
}

// straightLanesAlong in AVX2 registers.
template <int Registers>
__attribute__((target("avx2"))) int straightLanesAlongAvx2(EnvelopeLanesAvx2* e, WideLanes& out, int from, int m)
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 step[Registers], attacking[Registers], decaying[Registers], releasing[Registers];
    __m256 nan = _mm256_setzero_ps();
    for (int r = 0; r < Registers; r++) {
        attacking[r] = _mm256_castsi256_ps(_mm256_cmpeq_epi32(e[r].stage, _mm256_set1_epi32(EnvelopeStage::Attack)));
        decaying[r] = _mm256_castsi256_ps(_mm256_cmpeq_epi32(e[r].stage, _mm256_set1_epi32(EnvelopeStage::Decay)));
        releasing[r] = _mm256_castsi256_ps(_mm256_andnot_si256(
            e[r].finished, _mm256_cmpeq_epi32(e[r].stage, _mm256_set1_epi32(EnvelopeStage::Release))));
        const __m256 held = _mm256_blendv_ps(sign, _mm256_xor_ps(e[r].release, sign), releasing[r]);
        const __m256 falling = _mm256_blendv_ps(held, _mm256_xor_ps(e[r].decay, sign), decaying[r]);
        step[r] = _mm256_blendv_ps(falling, e[r].attack, attacking[r]);
        nan = _mm256_or_ps(nan, _mm256_or_ps(_mm256_cmp_ps(step[r], step[r], _CMP_UNORD_Q),
                                             _mm256_cmp_ps(e[r].level, e[r].level, _CMP_UNORD_Q)));
    }
    if (_mm256_movemask_ps(nan) != 0)
        return -1;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    for (int j = from; j < m; j++) {
        __m256 stepped[Registers];
        __m256 ends = zero;
        for (int r = 0; r < Registers; r++) {
            stepped[r] = _mm256_add_ps(e[r].level, step[r]);
            const __m256 risen = _mm256_and_ps(attacking[r], _mm256_cmp_ps(stepped[r], one, _CMP_GE_OQ));
            const __m256 fallen = _mm256_and_ps(decaying[r], _mm256_cmp_ps(stepped[r], e[r].sustain, _CMP_LE_OQ));
            const __m256 faded = _mm256_and_ps(releasing[r], _mm256_cmp_ps(stepped[r], zero, _CMP_LT_OQ));
            ends = _mm256_or_ps(ends, _mm256_or_ps(risen, _mm256_or_ps(fallen, faded)));
        }
        if (_mm256_movemask_ps(ends) != 0)
            return j;
        for (int r = 0; r < Registers; r++) {
            e[r].level = stepped[r];
            _mm256_storeu_ps(out[j] + avx2LaneCount * r, stepped[r]);
        }
    }
    return m;
}

// runLanes in Registers AVX2 registers.
template <int Registers>
__attribute__((target("avx2"))) void runLanesAvx2(LaneStates& states, int m, WideLanes& scratch)
{
    EnvelopeLanesAvx2 e[Registers];
    for (int r = 0; r < Registers; r++) {
        const int first = avx2LaneCount * r;
        e[r].level = _mm256_loadu_ps(states.level + first);
        e[r].stage = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states.stage + first));
        e[r].finished = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states.finished + first));
        e[r].gate = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states.gate + first));
        e[r].attack = _mm256_loadu_ps(states.attack + first);
        e[r].decay = _mm256_loadu_ps(states.decay + first);
        e[r].sustain = _mm256_loadu_ps(states.sustain + first);
        e[r].release = _mm256_loadu_ps(states.release + first);
        updateLanesAvx2<true>(e[r]);
        _mm256_storeu_ps(scratch[0] + first, e[r].level);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(states.stage + first), e[r].stage);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(states.finished + first), e[r].finished);
    }
    for (int j = 1; j < m;) {
        const int end = straightLanesAlongAvx2<Registers>(e, scratch, j, m);
        if (end < 0) {
            updateLanesAlongAvx2<Registers>(e, scratch, j, m);
            break;
        }
        j = end;
        if (j < m) {
            updateLanesAlongAvx2<Registers>(e, scratch, j, j + 1);
            j++;
        }
    }
    for (int r = 0; r < Registers; r++) {
        const int first = avx2LaneCount * r;
        _mm256_storeu_ps(states.level + first, e[r].level);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(states.stage + first), e[r].stage);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(states.finished + first), e[r].finished);
    }
}
#endif

} // namespace

// Envelopes whose level cannot change this run (in the sustain with the gate on, or at the
// end of the release) are filled one by one, and so is a single moving one. The moving ones
// take the lanes: SSE2 registers of four, or AVX2 registers of eight for more than four where
// the processor has them.
void Envelope::runSideBySide(Envelope* const* envelopes, const bool* gates, float* const* levels, int count, int m,
                             WideLanes& scratch)
{
    Envelope* moving[wideLaneCount];
    bool movingGates[wideLaneCount];
    float* movingLevels[wideLaneCount];
    int movingCount = 0;
    for (int v = 0; v < count; v++) {
        Envelope& e = *envelopes[v];
        const bool still = (e.stage == EnvelopeStage::Sustain && gates[v]) ||
                           (e.stage == EnvelopeStage::Release && e.finished);
        if (still || m == 0) {
            e.run(gates[v], levels[v], m);
        } else {
            moving[movingCount] = &e;
            movingGates[movingCount] = gates[v];
            movingLevels[movingCount] = levels[v];
            movingCount++;
        }
    }
    if (movingCount == 1)
        moving[0]->run(movingGates[0], movingLevels[0], m);
    if (movingCount <= 1)
        return;

    // Lanes without an envelope hold a sustain with the gate on, which never changes.
    LaneStates states = {};
    for (int v = 0; v < wideLaneCount; v++) {
        states.stage[v] = EnvelopeStage::Sustain;
        states.gate[v] = -1;
    }
    for (int v = 0; v < movingCount; v++) {
        const Envelope& e = *moving[v];
        states.level[v] = e.level;
        states.attack[v] = *e.attack;
        states.decay[v] = *e.decay;
        states.sustain[v] = *e.sustain;
        states.release[v] = *e.release;
        states.stage[v] = e.stage;
        states.finished[v] = e.finished ? -1 : 0;
        states.gate[v] = movingGates[v] ? -1 : 0;
    }
#if defined(__x86_64__)
    if (movingCount > laneCount && wideLanePath() == WideLanePath::Avx2) {
        if (movingCount > avx2LaneCount)
            runLanesAvx2<2>(states, m, scratch);
        else
            runLanesAvx2<1>(states, m, scratch);
    } else
#endif
    {
        switch ((movingCount + laneCount - 1) / laneCount) {
        case 1:
            runLanes<1>(states, m, scratch);
            break;
        case 2:
            runLanes<2>(states, m, scratch);
            break;
        case 3:
            runLanes<3>(states, m, scratch);
            break;
        default:
            runLanes<4>(states, m, scratch);
            break;
        }
    }
    fromLanes(movingLevels, scratch, movingCount, m);
    for (int v = 0; v < movingCount; v++) {
        Envelope& env = *moving[v];
        env.level = states.level[v];
        env.stage = states.stage[v];
        env.finished = states.finished[v] != 0;
    }
}

ORVEX_END
