#include "liborvex/effectreverb.h"

#include <xmmintrin.h>

ORVEX_BEGIN

// Bank A's buffer sizes; bank B adds this spread to every one of them.
constexpr int combSizes[reverbCombCount] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allpassSizes[reverbAllpassCount] = {556, 441, 341, 225};
constexpr int bankSpread = 23;

EffectReverb::EffectReverb()
    : EffectBase(nodeReverb, 1), roomSize(0.5f), damping(0.5f), dryAmount(0.2f), width(1.0f),
      appliedRoomSize(0.5f), appliedDamping(0.5f), combsA{}, combsB{}, allpassesA{}, allpassesB{}, storage{}
{
    float* next = storage;
    for (int bank = 0; bank < 2; bank++) {
        ReverbComb* combs = bank == 0 ? combsA : combsB;
        for (int i = 0; i < reverbCombCount; i++) {
            combs[i].buffer = next;
            combs[i].size = combSizes[i] + bank * bankSpread;
            next += combs[i].size;
        }
    }
    for (int bank = 0; bank < 2; bank++) {
        ReverbAllpass* allpasses = bank == 0 ? allpassesA : allpassesB;
        for (int k = 0; k < reverbAllpassCount; k++) {
            allpasses[k].feedback = 0.5f;
            allpasses[k].buffer = next;
            allpasses[k].size = allpassSizes[k] + bank * bankSpread;
            next += allpasses[k].size;
        }
    }
    updateCombs();
}

void EffectReverb::updateCombs()
{
    float fb = roomSize * 0.28f + 0.7f;
    float d = damping * 0.4f;
    for (int i = 0; i < reverbCombCount; i++) {
        combsA[i].feedback = fb;
        combsB[i].feedback = fb;
    }
    for (int i = 0; i < reverbCombCount; i++) {
        combsA[i].damp1 = d;
        combsA[i].damp2 = 1.0f - d;
        combsB[i].damp1 = d;
        combsB[i].damp2 = 1.0f - d;
    }
    appliedRoomSize = roomSize;
    appliedDamping = damping;
}

namespace {

constexpr int combLanes = 4;                            // floats in one SSE register
constexpr int combCount = 2 * reverbCombCount;          // bank A's combs, then bank B's
constexpr int combGroups = combCount / combLanes;

// The 16 combs side by side, one comb per lane. Every lane does exactly the scalar comb step
// of its comb in single precision (y = cell, flushed; store = y damp2 + store damp1, flushed;
// cell = store feedback + u; the result is y), so the bits are those of the combs run one by one.
struct CombLanes {
    alignas(16) float feedback[combCount];
    alignas(16) float store[combCount];
    alignas(16) float damp1[combCount];
    alignas(16) float damp2[combCount];
    float* buffer[combCount];
    int size[combCount];
    int position[combCount];
};

void gatherCombs(CombLanes& lanes, const ReverbComb* combsA, const ReverbComb* combsB)
{
    for (int i = 0; i < combCount; i++) {
        const ReverbComb& comb = i < reverbCombCount ? combsA[i] : combsB[i - reverbCombCount];
        lanes.feedback[i] = comb.feedback;
        lanes.store[i] = comb.store;
        lanes.damp1[i] = comb.damp1;
        lanes.damp2[i] = comb.damp2;
        lanes.buffer[i] = comb.buffer;
        lanes.size[i] = comb.size;
        lanes.position[i] = comb.position;
    }
}

void scatterCombs(const CombLanes& lanes, ReverbComb* combsA, ReverbComb* combsB)
{
    for (int i = 0; i < combCount; i++) {
        ReverbComb& comb = i < reverbCombCount ? combsA[i] : combsB[i - reverbCombCount];
        comb.store = lanes.store[i];
        comb.position = lanes.position[i];
    }
}

// The allpass step on the cell at the allpass's position: b = cell, flushed; the result is
// b - u; cell = b feedback + u.
inline float allpassStep(float* cell, float feedback, float u)
{
    float b = *cell;
    b = (b + reverbFlush) - reverbFlush;
    float y = -u + b;
    *cell = b * feedback + u;
    return y;
}

// A position moved on by a run that ends at most at the buffer's end.
inline void advance(int& position, int size, int run)
{
    position += run;
    if (position >= size)
        position = 0;
}

} // namespace

void EffectReverb::process(int frameCount)
{
    if (roomSize != appliedRoomSize || damping != appliedDamping)
        updateCombs();
    const float* in = inputs[0]->output.data();
    float* out = output.data();
    float wet = (1.0f - dryAmount) * 3.0f;
    float dry = dryAmount * 2.0f;
    float wetA = (width / 2.0f + 0.5f) * wet;
    float wetB = ((1.0f - width) / 2.0f) * wet;

    CombLanes lanes;
    gatherCombs(lanes, combsA, combsB);
    const __m128 flush = _mm_set1_ps(reverbFlush);
    __m128 store[combGroups];
    for (int g = 0; g < combGroups; g++)
        store[g] = _mm_load_ps(lanes.store + g * combLanes);

    for (int j = 0; j < frameCount;) {
        // A run of samples in which no comb's and no allpass's position wraps.
        int run = frameCount - j;
        for (int i = 0; i < combCount; i++)
            if (lanes.size[i] - lanes.position[i] < run)
                run = lanes.size[i] - lanes.position[i];
        for (int k = 0; k < reverbAllpassCount; k++) {
            if (allpassesA[k].size - allpassesA[k].position < run)
                run = allpassesA[k].size - allpassesA[k].position;
            if (allpassesB[k].size - allpassesB[k].position < run)
                run = allpassesB[k].size - allpassesB[k].position;
        }
        float* cell[combCount];
        for (int i = 0; i < combCount; i++)
            cell[i] = lanes.buffer[i] + lanes.position[i];
        float* allpassCellA[reverbAllpassCount];
        float* allpassCellB[reverbAllpassCount];
        float allpassFeedbackA[reverbAllpassCount];
        float allpassFeedbackB[reverbAllpassCount];
        for (int k = 0; k < reverbAllpassCount; k++) {
            allpassCellA[k] = allpassesA[k].buffer + allpassesA[k].position;
            allpassCellB[k] = allpassesB[k].buffer + allpassesB[k].position;
            allpassFeedbackA[k] = allpassesA[k].feedback;
            allpassFeedbackB[k] = allpassesB[k].feedback;
        }

        for (int t = 0; t < run; t++, j++) {
            float x = in[j];
            // The mono input feeds both sides of a stereo reverb, hence the 2.
            float u = x * 2.0f * 0.015f;
            const __m128 input = _mm_set1_ps(u);
            alignas(16) float y[combCount];
            alignas(16) float written[combCount];
            for (int g = 0; g < combGroups; g++) {
                float* const* c = cell + g * combLanes;
                __m128 v = _mm_setr_ps(c[0][t], c[1][t], c[2][t], c[3][t]);
                v = _mm_sub_ps(_mm_add_ps(v, flush), flush);
                __m128 s = _mm_add_ps(_mm_mul_ps(v, _mm_load_ps(lanes.damp2 + g * combLanes)),
                                      _mm_mul_ps(store[g], _mm_load_ps(lanes.damp1 + g * combLanes)));
                s = _mm_sub_ps(_mm_add_ps(s, flush), flush);
                store[g] = s;
                _mm_store_ps(y + g * combLanes, v);
                _mm_store_ps(written + g * combLanes,
                             _mm_add_ps(_mm_mul_ps(s, _mm_load_ps(lanes.feedback + g * combLanes)), input));
            }
            for (int i = 0; i < combCount; i++)
                cell[i][t] = written[i];

            // The banks' sums in comb order, as the combs run one after another.
            float a = 0;
            float b = 0;
            for (int i = 0; i < reverbCombCount; i++) {
                a = y[i] + a;
                b = y[reverbCombCount + i] + b;
            }
            for (int k = 0; k < reverbAllpassCount; k++) {
                a = allpassStep(allpassCellA[k] + t, allpassFeedbackA[k], a);
                b = allpassStep(allpassCellB[k] + t, allpassFeedbackB[k], b);
            }
            out[j] = (a * wetA + b * wetB) + x * dry;
        }
        for (int k = 0; k < reverbAllpassCount; k++) {
            advance(allpassesA[k].position, allpassesA[k].size, run);
            advance(allpassesB[k].position, allpassesB[k].size, run);
        }

        for (int i = 0; i < combCount; i++)
            advance(lanes.position[i], lanes.size[i], run);
    }

    for (int g = 0; g < combGroups; g++)
        _mm_store_ps(lanes.store + g * combLanes, store[g]);
    scatterCombs(lanes, combsA, combsB);
}

void EffectReverb::registerParameters(ParameterDestination* table)
{
    registerControllers(table, *this, description);
}

namespace {

// The combs keep decaying while their feedback stays inside -1..1 (roomSize -6..1.07) and
// their lowpass passes no frequency with a gain above 1 (damping 0..2.5).
const NodeField reverbFields[] = {
    {"roomSize", offsetof(EffectReverb, roomSize), -6.0f, 1.07f},
    {"damping", offsetof(EffectReverb, damping), 0.0f, 2.5f},
    {"dryAmount", offsetof(EffectReverb, dryAmount)},
    {"width", offsetof(EffectReverb, width)},
};

const NodeController reverbControllers[] = {
    {0, 0, 1, 0}, // roomSize
    {1, 0, 1, 0}, // damping
    {2, 0, 1, 0}, // dryAmount
    {3, 0, 1, 0}, // width
};

} // namespace

// The first process call applies the values; nothing is derived at load.
const NodeDescription EffectReverb::description =
    describeEffect<EffectReverb>(nodeReverb, reverbFields, reverbControllers);

ORVEX_END
