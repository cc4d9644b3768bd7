#include "liborvex/effects/effectreverb.h"

#include "liborvex/math/lanes.h"
#include "liborvex/policy.h"

#include <xmmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
            next += combs[i].size + reverbWrapCells;
        }
    }
    for (int bank = 0; bank < 2; bank++) {
        ReverbAllpass* allpasses = bank == 0 ? allpassesA : allpassesB;
        for (int k = 0; k < reverbAllpassCount; k++) {
            allpasses[k].feedback = 0.5f;
            allpasses[k].buffer = next;
            allpasses[k].size = allpassSizes[k] + bank * bankSpread;
            next += allpasses[k].size + reverbWrapCells;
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

constexpr int lanes = 4;                                 // floats in one SSE register
[[maybe_unused]] constexpr int wideLanes = 8;            // floats in one AVX2 register (x86-64 only)
constexpr int combCount = 2 * reverbCombCount;           // bank A's combs, then bank B's
constexpr int combGroups = combCount / lanes;            // groups 0 and 1 are bank A
constexpr int lineCount = combCount + 2 * reverbAllpassCount; // the combs, allpasses A, allpasses B
// The most samples in one stretch between two copies of the wrap cells. A line that reaches
// its end in a stretch has then begun it at least reverbWrapCells cells after its start, so
// its first cells, copied into its wrap cells before the stretch, do not change during it.
constexpr int stretchSamples = allpassSizes[reverbAllpassCount - 1] - reverbWrapCells;

// The 24 delay lines of one call: the cell of the next sample, the cells from it to the
// buffer's end, and the buffer.
struct ReverbLines {
    float* cell[lineCount];
    int left[lineCount];
    float* buffer[lineCount];
    int size[lineCount];
};

// What one call holds fixed. The lowpass values lie one comb per lane (group g: combs
// 4g..4g+3); a comb's or an allpass's feedback and the mix amounts stand in every lane.
struct ReverbCoefficients {
    __m128 feedback[combCount];
    __m128 damp1[combGroups];
    __m128 damp2[combGroups];
    __m128 allpassFeedback[2 * reverbAllpassCount];
    __m128 wetA;
    __m128 wetB;
    __m128 dry;
};

void gatherLines(ReverbLines& lines, ReverbCoefficients& k, __m128* store, const EffectReverb& reverb)
{
    alignas(16) float feedback[combCount];
    alignas(16) float damp1[combCount];
    alignas(16) float damp2[combCount];
    alignas(16) float stores[combCount];
    for (int i = 0; i < combCount; i++) {
        const ReverbComb& comb = i < reverbCombCount ? reverb.combsA[i] : reverb.combsB[i - reverbCombCount];
        feedback[i] = comb.feedback;
        damp1[i] = comb.damp1;
        damp2[i] = comb.damp2;
        stores[i] = comb.store;
        lines.cell[i] = comb.buffer + comb.position;
        lines.left[i] = comb.size - comb.position;
        lines.buffer[i] = comb.buffer;
        lines.size[i] = comb.size;
    }
    for (int g = 0; g < combGroups; g++) {
        k.damp1[g] = _mm_load_ps(damp1 + g * lanes);
        k.damp2[g] = _mm_load_ps(damp2 + g * lanes);
        store[g] = _mm_load_ps(stores + g * lanes);
    }
    for (int i = 0; i < combCount; i++)
        k.feedback[i] = _mm_set1_ps(feedback[i]);
    for (int m = 0; m < 2 * reverbAllpassCount; m++) {
        const ReverbAllpass& allpass =
            m < reverbAllpassCount ? reverb.allpassesA[m] : reverb.allpassesB[m - reverbAllpassCount];
        k.allpassFeedback[m] = _mm_set1_ps(allpass.feedback);
        lines.cell[combCount + m] = allpass.buffer + allpass.position;
        lines.left[combCount + m] = allpass.size - allpass.position;
        lines.buffer[combCount + m] = allpass.buffer;
        lines.size[combCount + m] = allpass.size;
    }
}

void scatterLines(const ReverbLines& lines, const __m128* store, EffectReverb& reverb)
{
    alignas(16) float stores[combCount];
    for (int g = 0; g < combGroups; g++)
        _mm_store_ps(stores + g * lanes, store[g]);
    for (int i = 0; i < combCount; i++) {
        ReverbComb& comb = i < reverbCombCount ? reverb.combsA[i] : reverb.combsB[i - reverbCombCount];
        comb.store = stores[i];
        comb.position = comb.size - lines.left[i];
    }
    for (int m = 0; m < 2 * reverbAllpassCount; m++) {
        ReverbAllpass& allpass =
            m < reverbAllpassCount ? reverb.allpassesA[m] : reverb.allpassesB[m - reverbAllpassCount];
        allpass.position = allpass.size - lines.left[combCount + m];
    }
}

// N adjacent samples (1 to 4) in the first N lanes; the others 0.
template <int N>
inline __m128 loadSamples(const float* from)
{
    if constexpr (N == lanes) {
        return _mm_loadu_ps(from);
    } else {
        alignas(16) float v[lanes] = {};
        for (int t = 0; t < N; t++)
            v[t] = from[t];
        return _mm_load_ps(v);
    }
}

template <int N>
inline void storeSamples(float* to, __m128 v)
{
    if constexpr (N == lanes) {
        _mm_storeu_ps(to, v);
    } else {
        alignas(16) float w[lanes];
        _mm_store_ps(w, v);
        for (int t = 0; t < N; t++)
            to[t] = w[t];
    }
}

// The fast copies unroll the loops over the combs, their groups, the samples and the
// allpasses in full; the plain copy keeps them loops.
constexpr int unrollFour = plainPaths ? 1 : 4;
constexpr int unrollAllpasses = plainPaths ? 1 : 2 * reverbAllpassCount;

inline __m128 flushed(__m128 v)
{
    const __m128 flush = _mm_set1_ps(reverbFlush);
    return _mm_sub_ps(_mm_add_ps(v, flush), flush);
}

// N samples (1 to 4) of the whole reverb, one sample per lane, from the cells cell[i] + offset
// on of each line and in + offset, out + offset. Every lane does the scalar steps of its
// sample in the scalar order. Only the comb recursion links the samples of a group (through
// the lowpass state); for it each group of four combs is turned into comb lanes and back, and
// the four groups step side by side, so that four chains are in flight at once. The sums, the
// allpasses (whose cells are written at least 225 samples before they are read) and the mix
// run in sample lanes, and need only the cells the combs read.
template <int N>
inline void reverbSamples(float* const* cell, int offset, const float* in, float* out,
                          const ReverbCoefficients& k, __m128* store)
{
    const __m128 x = loadSamples<N>(in + offset);
    // The banks' sums in comb order, as the combs run one after another.
    __m128 bank[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    __m128 v[combGroups][lanes];
#pragma GCC unroll unrollFour
    for (int g = 0; g < combGroups; g++) {
        float* const* c = cell + g * lanes;
        __m128& sum = bank[g / (combGroups / 2)];
#pragma GCC unroll unrollFour
        for (int i = 0; i < lanes; i++) {
            v[g][i] = flushed(loadSamples<N>(c[i] + offset)); // y = cell, flushed
            sum = _mm_add_ps(v[g][i], sum);
        }
        _MM_TRANSPOSE4_PS(v[g][0], v[g][1], v[g][2], v[g][3]);
    }

    // Each allpass: b = cell, flushed; the result is b - u; cell = b feedback + u.
#pragma GCC unroll unrollAllpasses
    for (int m = 0; m < 2 * reverbAllpassCount; m++) {
        __m128& a = bank[m / reverbAllpassCount];
        float* at = cell[combCount + m] + offset;
        __m128 b = flushed(loadSamples<N>(at));
        storeSamples<N>(at, _mm_add_ps(_mm_mul_ps(b, k.allpassFeedback[m]), a));
        a = _mm_sub_ps(b, a);
    }
    __m128 mix = _mm_add_ps(_mm_mul_ps(bank[0], k.wetA), _mm_mul_ps(bank[1], k.wetB));
    storeSamples<N>(out + offset, _mm_add_ps(mix, _mm_mul_ps(x, k.dry)));

    // store = y damp2 + store damp1, flushed, in comb lanes; then, back in sample lanes,
    // cell = store feedback + u.
#pragma GCC unroll unrollFour
    for (int t = 0; t < N; t++) {
#pragma GCC unroll unrollFour
        for (int g = 0; g < combGroups; g++) {
            store[g] = flushed(_mm_add_ps(_mm_mul_ps(v[g][t], k.damp2[g]), _mm_mul_ps(store[g], k.damp1[g])));
            v[g][t] = store[g];
        }
    }
    // The mono input feeds both sides of a stereo reverb, hence the 2.
    const __m128 u = _mm_mul_ps(_mm_mul_ps(x, _mm_set1_ps(2.0f)), _mm_set1_ps(0.015f));
#pragma GCC unroll unrollFour
    for (int g = 0; g < combGroups; g++) {
        _MM_TRANSPOSE4_PS(v[g][0], v[g][1], v[g][2], v[g][3]);
#pragma GCC unroll unrollFour
        for (int i = 0; i < lanes; i++) {
            __m128 written = _mm_add_ps(_mm_mul_ps(v[g][i], k.feedback[g * lanes + i]), u);
            storeSamples<N>(cell[g * lanes + i] + offset, written);
        }
    }
}

// After `count` samples: each line moves on, and one that reached its end goes back to its
// first cell, with what the samples wrote into its wrap cells moved there (its wrap cells past
// the last sample still hold its first cells' values: no sample wrote those before the line
// reached its end). Then each line's first cells are copied into its wrap cells for the
// samples to come; outside such samples the wrap cells hold nothing of use, so every line
// takes the copy. Returns the fewest cells that any line has before its end.
int advanceLines(ReverbLines& lines, int count)
{
    int fewest = lines.left[0];
    for (int i = 0; i < lineCount; i++) {
        float* buffer = lines.buffer[i];
        float* wrap = buffer + lines.size[i];
        lines.cell[i] += count;
        lines.left[i] -= count;
        if (lines.left[i] <= 0) {
            for (int c = 0; c < reverbWrapCells; c += lanes)
                _mm_storeu_ps(buffer + c, _mm_loadu_ps(wrap + c));
            lines.cell[i] -= lines.size[i];
            lines.left[i] += lines.size[i];
        }
        for (int c = 0; c < reverbWrapCells; c += lanes)
            _mm_storeu_ps(wrap + c, _mm_loadu_ps(buffer + c));
        fewest = lines.left[i] < fewest ? lines.left[i] : fewest;
    }
    return fewest;
}

// One sample on, for the sample-by-sample path: a line that reached its end goes back to its
// first cell. One sample never reads past a line's end, so the wrap cells play no part.
void stepLines(ReverbLines& lines)
{
    for (int i = 0; i < lineCount; i++) {
        lines.cell[i]++;
        if (--lines.left[i] == 0) {
            lines.cell[i] -= lines.size[i];
            lines.left[i] = lines.size[i];
        }
    }
}

#if defined(__x86_64__)
// Eight rows of eight floats turned into eight columns (the same turn brings them back).
__attribute__((target("avx2"))) inline void transposeEight(__m256* r)
{
    __m256 t[8], s[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        s[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        s[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        s[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        s[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; i++) {
        r[i] = _mm256_permute2f128_ps(s[i], s[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(s[i], s[i + 4], 0x31);
    }
}

__attribute__((target("avx2"))) inline __m256 flushedWide(__m256 v)
{
    const __m256 flush = _mm256_set1_ps(reverbFlush);
    return _mm256_sub_ps(_mm256_add_ps(v, flush), flush);
}

// `groups` groups of eight samples of the whole reverb, as reverbSamples<4> runs four, in
// AVX2 registers (the target gives no fused multiply-add, so every product and sum is rounded
// as in the SSE lanes). One register holds a bank's eight combs, so its lowpass states step as
// two chains; the eight samples' cells of a bank are turned into comb lanes and back in one
// go. Unaligned loads and stores only, as not every system's stack keeps 32-byte alignment.
__attribute__((target("avx2"))) void reverbStretchAvx2(float* const* lineCells, int groups, const float* in,
                                                       float* out, const ReverbCoefficients& k, __m128* store)
{
    float* cell[lineCount];
    for (int i = 0; i < lineCount; i++)
        cell[i] = lineCells[i];
    __m256 state[2], damp1[2], damp2[2];
    for (int b = 0; b < 2; b++) {
        state[b] = _mm256_set_m128(store[2 * b + 1], store[2 * b]);
        damp1[b] = _mm256_set_m128(k.damp1[2 * b + 1], k.damp1[2 * b]);
        damp2[b] = _mm256_set_m128(k.damp2[2 * b + 1], k.damp2[2 * b]);
    }
    const __m256 wetA = _mm256_broadcast_ps(&k.wetA);
    const __m256 wetB = _mm256_broadcast_ps(&k.wetB);
    const __m256 dry = _mm256_broadcast_ps(&k.dry);
    for (int offset = 0; offset < groups * wideLanes; offset += wideLanes) {
        const __m256 x = _mm256_loadu_ps(in + offset);
        // The banks' sums in comb order; y = cell, flushed.
        __m256 bank[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 v[2][wideLanes];
        for (int b = 0; b < 2; b++) {
            for (int i = 0; i < wideLanes; i++) {
                v[b][i] = flushedWide(_mm256_loadu_ps(cell[b * wideLanes + i] + offset));
                bank[b] = _mm256_add_ps(v[b][i], bank[b]);
            }
            transposeEight(v[b]);
        }
        for (int m = 0; m < 2 * reverbAllpassCount; m++) {
            __m256& a = bank[m / reverbAllpassCount];
            float* at = cell[combCount + m] + offset;
            __m256 b = flushedWide(_mm256_loadu_ps(at));
            _mm256_storeu_ps(at, _mm256_add_ps(_mm256_mul_ps(b, _mm256_broadcast_ps(&k.allpassFeedback[m])), a));
            a = _mm256_sub_ps(b, a);
        }
        const __m256 mix = _mm256_add_ps(_mm256_mul_ps(bank[0], wetA), _mm256_mul_ps(bank[1], wetB));
        _mm256_storeu_ps(out + offset, _mm256_add_ps(mix, _mm256_mul_ps(x, dry)));

        for (int t = 0; t < wideLanes; t++) {
            for (int b = 0; b < 2; b++) {
                state[b] = flushedWide(
                    _mm256_add_ps(_mm256_mul_ps(v[b][t], damp2[b]), _mm256_mul_ps(state[b], damp1[b])));
                v[b][t] = state[b];
            }
        }
        const __m256 u = _mm256_mul_ps(_mm256_mul_ps(x, _mm256_set1_ps(2.0f)), _mm256_set1_ps(0.015f));
        for (int b = 0; b < 2; b++) {
            transposeEight(v[b]);
            for (int i = 0; i < wideLanes; i++) {
                const int c = b * wideLanes + i;
                _mm256_storeu_ps(cell[c] + offset,
                                 _mm256_add_ps(_mm256_mul_ps(v[b][i], _mm256_broadcast_ps(&k.feedback[c])), u));
            }
        }
    }
    for (int b = 0; b < 2; b++) {
        store[2 * b] = _mm256_castps256_ps128(state[b]);
        store[2 * b + 1] = _mm256_extractf128_ps(state[b], 1);
    }
}
#endif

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

    ReverbLines lines;
    ReverbCoefficients k;
    __m128 store[combGroups];
    gatherLines(lines, k, store, *this);
    k.wetA = _mm_set1_ps(wetA);
    k.wetB = _mm_set1_ps(wetB);
    k.dry = _mm_set1_ps(dry);

    int fewest = advanceLines(lines, 0);
    int j = 0;
    if (plainPaths) {
        // One sample at a time, each as the last samples of a call run.
        for (; j < frameCount; j++) {
            reverbSamples<1>(lines.cell, 0, in + j, out + j, k, store);
            stepLines(lines);
        }
    }
#if defined(__x86_64__)
    const bool wide = !plainPaths && wideLanePath() == WideLanePath::Avx2;
    while (wide && frameCount - j >= wideLanes) {
        // Groups of eight up to the first that reaches a buffer's end.
        int groups = (frameCount - j) / wideLanes;
        groups = groups < stretchSamples / wideLanes ? groups : stretchSamples / wideLanes;
        int toEnd = (fewest + wideLanes - 1) / wideLanes;
        groups = toEnd < groups ? toEnd : groups;
        reverbStretchAvx2(lines.cell, groups, in + j, out + j, k, store);
        fewest = advanceLines(lines, groups * wideLanes);
        j += groups * wideLanes;
    }
#endif
    while (!plainPaths && frameCount - j >= lanes) {
        // Groups of four up to the first that reaches a buffer's end.
        int groups = (frameCount - j) / lanes;
        groups = groups < stretchSamples / lanes ? groups : stretchSamples / lanes;
        int toEnd = (fewest + lanes - 1) / lanes;
        groups = toEnd < groups ? toEnd : groups;
        // The lines' cells and the lowpass states in locals for the stretch: the samples'
        // stores (of a type that may alias anything) cannot change them, so they need no
        // reload after each.
        float* cells[lineCount];
        for (int i = 0; i < lineCount; i++)
            cells[i] = lines.cell[i];
        __m128 states[combGroups];
        for (int g = 0; g < combGroups; g++)
            states[g] = store[g];
        for (int offset = 0; offset < groups * lanes; offset += lanes)
            reverbSamples<lanes>(cells, offset, in + j, out + j, k, states);
        for (int g = 0; g < combGroups; g++)
            store[g] = states[g];
        fewest = advanceLines(lines, groups * lanes);
        j += groups * lanes;
    }
    switch (frameCount - j) {
    case 1:
        reverbSamples<1>(lines.cell, 0, in + j, out + j, k, store);
        break;
    case 2:
        reverbSamples<2>(lines.cell, 0, in + j, out + j, k, store);
        break;
    case 3:
        reverbSamples<3>(lines.cell, 0, in + j, out + j, k, store);
        break;
    default:
        break;
    }
    advanceLines(lines, frameCount - j);
    scatterLines(lines, store, *this);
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
    describeEffect<EffectReverb>(nodeReverb, "reverb", "verb", reverbFields, reverbControllers);

ORVEX_END
