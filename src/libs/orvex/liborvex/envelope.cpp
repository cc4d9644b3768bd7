#include "liborvex/envelope.h"

#include "liborvex/lanes.h"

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
        if (stage == EnvelopeStage::Attack) {
            const float step = *attack;
            while (j < m) {
                level = level + step;
                if (level >= 1.0f) {
                    level = 1.0f;
                    stage = EnvelopeStage::Decay;
                    levels[j++] = level;
                    break;
                }
                levels[j++] = level;
            }
        } else if (stage == EnvelopeStage::Decay) {
            const float step = *decay;
            const float target = *sustain;
            while (j < m) {
                level = level - step;
                if (level <= target) {
                    level = target;
                    stage = EnvelopeStage::Sustain;
                    levels[j++] = level;
                    break;
                }
                levels[j++] = level;
            }
        } else if (stage == EnvelopeStage::Release && !finished) {
            const float step = *release;
            while (j < m) {
                level = level - step;
                if (level < 0.0f) {
                    level = 0.0f;
                    finished = true;
                    levels[j++] = level;
                    break;
                }
                levels[j++] = level;
            }
        } else {
            for (; j < m; j++)
                levels[j] = level;
        }
    }
}


// Each lane takes every stage's step and keeps the one of its own stage, so the lanes never
// wait on a branch; envelopes whose level cannot change this run (in the sustain with the
// gate on, or at the end of the release) are filled one by one instead.
void Envelope::runSideBySide(Envelope* const* envelopes, const bool* gates, float* const* levels, int count, int m)
{
    bool moving = false;
    for (int v = 0; v < count; v++) {
        const Envelope& e = *envelopes[v];
        const bool still = (e.stage == EnvelopeStage::Sustain && gates[v]) ||
                           (e.stage == EnvelopeStage::Release && e.finished);
        moving = moving || !still;
    }
    if (count == 1 || !moving) {
        for (int v = 0; v < count; v++)
            envelopes[v]->run(gates[v], levels[v], m);
        return;
    }

    // Lanes without an envelope hold a sustain with the gate on, which never changes.
    alignas(16) float level[laneCount] = {}, attack[laneCount] = {}, decay[laneCount] = {};
    alignas(16) float sustain[laneCount] = {}, release[laneCount] = {};
    alignas(16) int stage[laneCount] = {EnvelopeStage::Sustain, EnvelopeStage::Sustain, EnvelopeStage::Sustain,
                                        EnvelopeStage::Sustain};
    alignas(16) int finished[laneCount] = {}, gateOn[laneCount] = {-1, -1, -1, -1};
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
    __m128 l = _mm_load_ps(level);
    __m128i st = _mm_load_si128(reinterpret_cast<const __m128i*>(stage));
    __m128i done = _mm_load_si128(reinterpret_cast<const __m128i*>(finished));
    const __m128i gate = _mm_load_si128(reinterpret_cast<const __m128i*>(gateOn));
    const __m128 a = _mm_load_ps(attack), d = _mm_load_ps(decay), s = _mm_load_ps(sustain);
    const __m128 r = _mm_load_ps(release);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128i attackStage = _mm_set1_epi32(EnvelopeStage::Attack);
    const __m128i decayStage = _mm_set1_epi32(EnvelopeStage::Decay);
    const __m128i sustainStage = _mm_set1_epi32(EnvelopeStage::Sustain);
    const __m128i releaseStage = _mm_set1_epi32(EnvelopeStage::Release);
    alignas(16) Lanes out;
    for (int j = 0; j < m; j++) {
        const __m128i inRelease = _mm_cmpeq_epi32(st, releaseStage);
        // A gate that is off switches the stage, and the update does nothing else.
        const __m128i switching = _mm_andnot_si128(_mm_or_si128(inRelease, gate), _mm_set1_epi32(-1));
        const __m128i inAttack = _mm_andnot_si128(switching, _mm_cmpeq_epi32(st, attackStage));
        const __m128i inDecay = _mm_andnot_si128(switching, _mm_cmpeq_epi32(st, decayStage));
        const __m128i releasing = _mm_andnot_si128(done, inRelease);

        const __m128 rising = _mm_add_ps(l, a);
        const __m128 risen = _mm_cmpge_ps(rising, one);
        const __m128 falling = _mm_sub_ps(l, d);
        const __m128 fallen = _mm_cmple_ps(falling, s);
        const __m128 fading = _mm_sub_ps(l, r);
        const __m128 faded = _mm_cmplt_ps(fading, zero);

        __m128 next = selectLanes(_mm_castsi128_ps(releasing), selectLanes(faded, zero, fading), l);
        next = selectLanes(_mm_castsi128_ps(inDecay), selectLanes(fallen, s, falling), next);
        l = selectLanes(_mm_castsi128_ps(inAttack), selectLanes(risen, one, rising), next);

        const __m128i attackEnds = _mm_and_si128(inAttack, _mm_castps_si128(risen));
        const __m128i decayEnds = _mm_and_si128(inDecay, _mm_castps_si128(fallen));
        st = selectLanes(switching, releaseStage, st);
        st = selectLanes(attackEnds, decayStage, st);
        st = selectLanes(decayEnds, sustainStage, st);
        done = _mm_or_si128(done, _mm_and_si128(releasing, _mm_castps_si128(faded)));
        _mm_store_ps(out[j], l);
    }
    fromLanes(levels, out, count, m);
    _mm_store_ps(level, l);
    _mm_store_si128(reinterpret_cast<__m128i*>(stage), st);
    _mm_store_si128(reinterpret_cast<__m128i*>(finished), done);
    for (int v = 0; v < count; v++) {
        Envelope& e = *envelopes[v];
        e.level = level[v];
        e.stage = stage[v];
        e.finished = finished[v] != 0;
    }
}

ORVEX_END
