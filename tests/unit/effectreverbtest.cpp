#include "liborvex/effectreverb.h"

#include "chaineffectinput.h"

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
