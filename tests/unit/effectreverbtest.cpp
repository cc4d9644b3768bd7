#include "liborvex/effects/effectreverb.h"
#include "liborvex/math/lanes.h"

#include "chaineffectinput.h"
#include "lanepathtest.h"

#include <gtest/gtest.h>

using Orvex::EffectReverb;

namespace {

struct ReverbFixture : ChainEffectFixture<EffectReverb> {
    std::unique_ptr<EffectReverb>& reverb = node;
};

TEST_F(ReverbFixture, ConstructionLaysTheBuffersOutInsideTheNode)
{
    EXPECT_EQ(reverb->type, 4);
    const int combA[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpassA[] = {556, 441, 341, 225};
    const float* begin = reverb->storage;
    const float* end = begin + Orvex::reverbStorageSize;
    const int wrap = Orvex::reverbWrapCells;
    int total = 0;
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(reverb->combsA[i].size, combA[i]);
        EXPECT_EQ(reverb->combsB[i].size, combA[i] + 23);
        for (const Orvex::ReverbComb* comb : {&reverb->combsA[i], &reverb->combsB[i]}) {
            EXPECT_GE(comb->buffer, begin);
            EXPECT_LE(comb->buffer + comb->size + wrap, end);
            EXPECT_EQ(comb->feedback, 0.5f * 0.28f + 0.7f);
            EXPECT_EQ(comb->damp1, 0.5f * 0.4f);
            EXPECT_EQ(comb->damp2, 1.0f - 0.5f * 0.4f);
            total += comb->size + wrap;
        }
    }
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(reverb->allpassesA[k].size, allpassA[k]);
        EXPECT_EQ(reverb->allpassesB[k].size, allpassA[k] + 23);
        for (const Orvex::ReverbAllpass* allpass : {&reverb->allpassesA[k], &reverb->allpassesB[k]}) {
            EXPECT_GE(allpass->buffer, begin);
            EXPECT_LE(allpass->buffer + allpass->size + wrap, end);
            EXPECT_EQ(allpass->feedback, 0.5f);
            total += allpass->size + wrap;
        }
    }
    EXPECT_EQ(total, Orvex::reverbStorageSize);
    // The buffers, each with its wrap cells, follow each other without overlap.
    EXPECT_EQ(reverb->combsB[0].buffer, reverb->combsA[7].buffer + 1617 + wrap);
    EXPECT_EQ(reverb->allpassesB[3].buffer + 248 + wrap, end);
}

TEST_F(ReverbFixture, FullDryGivesTwiceTheInput)
{
    reverb->dryAmount = 1;
    std::vector<float> input = noise(4000);
    std::vector<float> out = run(input);
    for (size_t j = 0; j < input.size(); j++)
        ASSERT_EQ(out[j], input[j] * 2.0f) << j;
}

struct ImpulseCase {
    float width;
    float wetA;
    float wetB;
};

TEST_F(ReverbFixture, ImpulseReachesEachBankAfterItsFirstComb)
{
    for (ImpulseCase c : {ImpulseCase{1.0f, 3.0f, 0.0f}, ImpulseCase{0.0f, 1.5f, 1.5f},
                          ImpulseCase{0.5f, 2.25f, 0.75f}}) {
        reverb = std::make_unique<EffectReverb>();
        reverb->inputs.add(&source);
        reverb->dryAmount = 0.25f;
        reverb->width = c.width;
        float wet = (1.0f - 0.25f) * 3.0f;
        float wetA = (c.width / 2.0f + 0.5f) * wet;
        float wetB = ((1.0f - c.width) / 2.0f) * wet;
        EXPECT_NEAR(wetA, c.wetA * 0.75f, 1e-6);
        EXPECT_NEAR(wetB, c.wetB * 0.75f, 1e-6);

        std::vector<float> out = run(impulse(1200));
        EXPECT_EQ(out[0], 2.0f * 0.25f);
        for (int j = 1; j < 1116; j++)
            ASSERT_EQ(out[j], 0.0f) << j;
        float first = 1.0f * 2.0f * 0.015f;
        EXPECT_EQ(out[1116], first * wetA) << c.width;
        for (int j = 1117; j < 1139; j++)
            ASSERT_EQ(out[j], 0.0f) << j;
        EXPECT_EQ(out[1139], first * wetB) << c.width;
    }
}

TEST_F(ReverbFixture, FullDryOffAndFullWidthHearsOnlyBankA)
{
    reverb->dryAmount = 0;
    std::vector<float> out = run(impulse(1140));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1116], 0.03f * 3.0f);
    EXPECT_EQ(out[1139], 0.0f);
}

TEST_F(ReverbFixture, CombsAreUpdatedOncePerCallOnlyWhenRoomOrDampingChanged)
{
    // A comb's feedback written by hand survives calls while room and damping are unchanged.
    reverb->combsA[0].feedback = 0.1f;
    run(noise(10));
    EXPECT_EQ(reverb->combsA[0].feedback, 0.1f);

    // A change is applied before the first sample, also by a call of 0 frames.
    reverb->roomSize = 1.0f;
    reverb->process(0);
    EXPECT_EQ(reverb->combsA[0].feedback, 1.0f * 0.28f + 0.7f);
    EXPECT_EQ(reverb->appliedRoomSize, 1.0f);
    reverb->damping = 0.0f;
    reverb->process(0);
    EXPECT_EQ(reverb->combsB[7].damp1, 0.0f);
    EXPECT_EQ(reverb->combsB[7].damp2, 1.0f);
    EXPECT_EQ(reverb->appliedDamping, 0.0f);
}

// The flush keeps every stored value either zero or far above the denormal range. The tail
// settles at a few multiples of the flush step (about 1e-25): a comb feedback of 0.7 or more
// rounds one step times the feedback back up to one step, so it circulates at that floor.
TEST_F(ReverbFixture, LongSilenceSettlesFarAboveTheDenormalRange)
{
    for (float room : {0.0f, 0.5f}) {
        reverb = std::make_unique<EffectReverb>();
        reverb->inputs.add(&source);
        reverb->roomSize = room;
        std::vector<float> input(60 * 44100, 0.0f);
        input[0] = 1.0f;
        std::vector<float> out = run(input);
        for (float v : reverb->storage)
            ASSERT_TRUE(v == 0.0f || std::fabs(v) > 5e-26f) << v;
        for (size_t j = input.size() - 44100; j < input.size(); j++)
            ASSERT_LT(std::fabs(out[j]), 1e-20f) << room;
    }
}

TEST_F(ReverbFixture, SmallTailsAreFlushedToExactZero)
{
    // An impulse whose comb input lies below half a flush step never enters the tail.
    std::vector<float> input(20000, 0.0f);
    input[0] = 1e-24f; // comb input 3e-26
    std::vector<float> out = run(input);
    for (size_t j = 1; j < out.size(); j++)
        ASSERT_EQ(out[j], 0.0f) << j;
    for (float v : reverb->storage)
        ASSERT_EQ(v, 0.0f);
}

// Both banks crossfed, worked out sample by sample in single precision: where the first comb of
// each bank returns, later in the tail, and after the input has stopped.
TEST_F(ReverbFixture, CrossfedBanksMatchWorkedValues)
{
    struct Stretch {
        int start;
        float samples[10];
    } stretches[] = {
        {1110, {-0x1.51d07ep-9f, -0x1.d5c5f0p-3f, 0x1.66ed86p-5f, -0x1.76c34cp-3f, 0x1.717c0ap-4f, -0x1.17c0a8p-3f, 0x1.c0e9c2p-4f, -0x1.673932p-4f, 0x1.49ba5ep-3f, -0x1.295c74p-5f}},
        {1135, {-0x1.6ec2cap-3f, 0x1.fa5774p-4f, -0x1.057d4ep-3f, 0x1.efb350p-4f, -0x1.541588p-4f, 0x1.626780p-3f, -0x1.f1a492p-6f, 0x1.ce3db2p-3f, 0x1.6d0cfcp-6f, -0x1.c5ec1cp-3f}},
        {1600, {0x1.65ffacp-6f, -0x1.075e58p-5f, -0x1.318d9cp-6f, 0x1.c77abcp-5f, -0x1.0c7fc6p-5f, 0x1.6cd6c0p-12f, 0x1.a82028p-8f, -0x1.da4a80p-11f, 0x1.560960p-8f, -0x1.1ac010p-9f}},
        {2990, {-0x1.1e126cp-2f, 0x1.4839aap-3f, -0x1.cd43bap-4f, 0x1.336210p-4f, 0x1.00294cp-4f, 0x1.381354p-4f, 0x1.67136ap-4f, -0x1.c8bdc4p-3f, 0x1.34be66p-3f, -0x1.76a446p-3f}},
    };
    reverb->roomSize = 0.8f;
    reverb->damping = 0.3f;
    reverb->dryAmount = 0.25f;
    reverb->width = 0.6f;
    std::vector<float> input(3000, 0.0f);
    for (int j = 0; j < 1500; j++)
        input[j] = static_cast<float>(((j * 53) % 97) / 97.0 - 0.5);
    std::vector<float> out = run(input, 1000);
    for (const Stretch& s : stretches)
        for (int k = 0; k < 10; k++)
            EXPECT_EQ(out[s.start + k], s.samples[k]) << s.start + k;
}

// The reverb run one sample at a time, as its steps read: each comb (y = cell, flushed;
// store = y damp2 + store damp1, flushed; cell = store feedback + u), the banks' sums in comb
// order, each bank's four allpasses (b = cell, flushed; the result is b - u; cell =
// b feedback + u) and the mix. It keeps its own copy of every buffer.
struct ReverbModel {
    struct Line {
        std::vector<float> cells;
        int position;
        float feedback;
        float damp1;
        float damp2;
        float store;
    };
    Line combs[16]; // bank A, then bank B
    Line allpasses[8];

    explicit ReverbModel(const EffectReverb& r)
    {
        for (int i = 0; i < 16; i++) {
            const Orvex::ReverbComb& c = i < 8 ? r.combsA[i] : r.combsB[i - 8];
            combs[i] = {std::vector<float>(c.buffer, c.buffer + c.size), c.position, c.feedback, c.damp1,
                        c.damp2, c.store};
        }
        for (int m = 0; m < 8; m++) {
            const Orvex::ReverbAllpass& a = m < 4 ? r.allpassesA[m] : r.allpassesB[m - 4];
            allpasses[m] = {std::vector<float>(a.buffer, a.buffer + a.size), a.position, a.feedback, 0, 0, 0};
        }
    }
    static float flushed(float v) { return (v + Orvex::reverbFlush) - Orvex::reverbFlush; }
    static void advance(Line& line)
    {
        if (++line.position == static_cast<int>(line.cells.size()))
            line.position = 0;
    }
    float step(float x, float wetA, float wetB, float dry)
    {
        float u = x * 2.0f * 0.015f;
        float sum[2] = {0, 0};
        for (int i = 0; i < 16; i++) {
            Line& c = combs[i];
            float& cell = c.cells[c.position];
            float y = flushed(cell);
            c.store = flushed(y * c.damp2 + c.store * c.damp1);
            cell = c.store * c.feedback + u;
            advance(c);
            sum[i / 8] = y + sum[i / 8];
        }
        for (int m = 0; m < 8; m++) {
            Line& a = allpasses[m];
            float& cell = a.cells[a.position];
            float b = flushed(cell);
            float& v = sum[m / 4];
            cell = b * a.feedback + v;
            v = b - v;
            advance(a);
        }
        return (sum[0] * wetA + sum[1] * wetB) + x * dry;
    }
};

// Lines started anywhere in their buffers, with cells, lowpass states and coefficients of their
// own (wrap cells filled with NaN: they must hold nothing of use between calls), fed in calls
// of many sizes (groups of eight and four and their rests): every output sample and the whole
// state afterwards are those of the model, in SSE2 lanes and, where the processor has them, in
// AVX2 lanes.
struct ReverbPath : LanePathTest {};

TEST_P(ReverbPath, MatchesTheSampleBySampleSteps)
{
    const int callSizes[] = {1000, 1, 2, 3, 4, 5, 7, 37, 441, 8820, 4, 3, 2, 1, 230, 229, 228, 8, 9, 12, 15, 16, 17, 223};
    uint32_t seed = 7;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto uniform = [&next]() { return static_cast<float>(next()) / 16777216.0f; };
    // Where the lines start: all at their first cell (the longest stretches), a few cells
    // before their ends, and anywhere.
    for (int layout = 0; layout < 6; layout++) {
        auto reverb = std::make_unique<EffectReverb>();
        TestInput source;
        reverb->inputs.add(&source);
        reverb->roomSize = 0.9f;
        reverb->damping = 0.3f;
        reverb->dryAmount = 0.2f;
        reverb->width = 0.7f;
        reverb->process(0); // applies room and damping; the per-comb values below then stay
        std::fill(std::begin(reverb->storage), std::end(reverb->storage), std::nanf(""));
        auto place = [&](float* buffer, int size, int& position) {
            position = layout == 0 ? 0 : layout < 5 ? size - layout : static_cast<int>(next() % size);
            for (int c = 0; c < size; c++)
                buffer[c] = (uniform() - 0.5f) * (next() % 4 == 0 ? 1e-24f : 0.5f);
        };
        for (Orvex::ReverbComb* bank : {reverb->combsA, reverb->combsB})
            for (int i = 0; i < 8; i++) {
                Orvex::ReverbComb& c = bank[i];
                place(c.buffer, c.size, c.position);
                c.feedback = 0.7f + 0.28f * uniform();
                c.damp1 = 0.4f * uniform();
                c.damp2 = 1.0f - c.damp1;
                c.store = uniform() - 0.5f;
            }
        for (Orvex::ReverbAllpass* bank : {reverb->allpassesA, reverb->allpassesB})
            for (int k = 0; k < 4; k++)
                place(bank[k].buffer, bank[k].size, bank[k].position);
        ReverbModel model(*reverb);
        float wet = (1.0f - 0.2f) * 3.0f;
        float wetA = (0.7f / 2.0f + 0.5f) * wet;
        float wetB = ((1.0f - 0.7f) / 2.0f) * wet;
        float dry = 0.2f * 2.0f;
        std::vector<float> input = noise(8820, layout + 1);
        for (int frames : callSizes) {
            std::copy(input.begin(), input.begin() + frames, source.samples());
            reverb->process(frames);
            for (int j = 0; j < frames; j++)
                ASSERT_EQ(reverb->output.data()[j], model.step(input[j], wetA, wetB, dry))
                    << "layout " << layout << ", call of " << frames << ", sample " << j;
        }
        for (int i = 0; i < 16; i++) {
            const Orvex::ReverbComb& c = i < 8 ? reverb->combsA[i] : reverb->combsB[i - 8];
            EXPECT_EQ(c.position, model.combs[i].position) << i;
            EXPECT_EQ(c.store, model.combs[i].store) << i;
            EXPECT_TRUE(std::equal(c.buffer, c.buffer + c.size, model.combs[i].cells.begin())) << i;
        }
        for (int m = 0; m < 8; m++) {
            const Orvex::ReverbAllpass& a = m < 4 ? reverb->allpassesA[m] : reverb->allpassesB[m - 4];
            EXPECT_EQ(a.position, model.allpasses[m].position) << m;
            EXPECT_TRUE(std::equal(a.buffer, a.buffer + a.size, model.allpasses[m].cells.begin())) << m;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, ReverbPath, testing::Values(Orvex::WideLanePath::Sse2, Orvex::WideLanePath::Avx2),
                         [](const testing::TestParamInfo<Orvex::WideLanePath>& info) {
                             return info.param == Orvex::WideLanePath::Avx2 ? "Avx2" : "Sse2";
                         });

TEST_F(ReverbFixture, RegistersFourEntries)
{
    Orvex::ParameterDestination table[Orvex::parameterTableSize] = {};
    reverb->firstControllerIndex = 128;
    reverb->registerParameters(table);
    float* targets[] = {&reverb->roomSize, &reverb->damping, &reverb->dryAmount, &reverb->width};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(table[128 + k].targets[15], targets[k]);
        EXPECT_EQ(table[128 + k].minimum, 0.0f);
        EXPECT_EQ(table[128 + k].maximum, 1.0f);
        EXPECT_EQ(table[128 + k].curve, 0);
    }
    EXPECT_EQ(table[132].targets[0], nullptr);
}

TEST(Reverb, SplitCallsGiveTheSameSamples)
{
    expectSplitInvariant<EffectReverb>(
        [](EffectReverb& r) {
            r.roomSize = 0.9f;
            r.damping = 0.3f;
            r.dryAmount = 0.1f;
            r.width = 0.4f;
        },
        noise(8820), 1234);
}

TEST(Reverb, HostileParametersFinish)
{
    TestInput source;
    std::vector<float> input = noise(8820);
    std::copy(input.begin(), input.end(), source.samples());
    float EffectReverb::*parameters[] = {&EffectReverb::roomSize, &EffectReverb::damping,
                                         &EffectReverb::dryAmount, &EffectReverb::width};
    for (auto parameter : parameters) {
        for (float value : hostileValues()) {
            auto reverb = std::make_unique<EffectReverb>();
            reverb->inputs.add(&source);
            (*reverb).*parameter = value;
            reverb->process(8820);
            reverb->process(8820);
            for (const Orvex::ReverbComb& comb : reverb->combsA)
                ASSERT_LT(comb.position, comb.size);
            for (const Orvex::ReverbAllpass& allpass : reverb->allpassesB)
                ASSERT_LT(allpass.position, allpass.size);
        }
    }
}

} // namespace
