/*
 * Checks the compressor against hand-worked numbers and against a plain sample-by-sample model.
 * Samples pass through a detector (a smoothed, doubled mean square), its square root, an envelope
 * with separate rise and fall times, and a gain that drops above the threshold. The mean square
 * and the envelope carry over from one call to the next, so successive runs inside one test build
 * on each other and their order matters. Exact comparisons pin the order and precision of the
 * arithmetic, so a reordered formula can fail here even if it is mathematically equal.
 */
#include "liborvex/effects/effectcompressor.h"

#include "chaineffectinput.h"
#include "liborvex/policy.h"

#include <cstring>

#include <gtest/gtest.h>

using Orvex::EffectCompressor;

namespace {

struct CompressorFixture : ChainEffectFixture<EffectCompressor> {
    // Bound after the base class is constructed, so node must already exist by then and must not
    // be replaced during a test.
    EffectCompressor& compressor = *node;
};

TEST_F(CompressorFixture, Defaults)
{
    EXPECT_EQ(compressor.type, 6);
    EXPECT_EQ(compressor.threshold, 0.5f);
    EXPECT_EQ(compressor.amount, 0.5f);
    EXPECT_EQ(compressor.rmsTime, 1.0f);
    EXPECT_EQ(compressor.attackTime, 0.1f);
    EXPECT_EQ(compressor.releaseTime, 300.0f);
    EXPECT_EQ(compressor.envelope, 0.0f);
    EXPECT_EQ(compressor.meanSquare, 1e-25);
}

TEST_F(CompressorFixture, SilencePassesExactly)
{
    std::vector<float> out = run(std::vector<float>(44100, 0.0f));
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    // The detector starts at the same 1e-25 that silence feeds it, so it has nothing to move
    // towards. The envelope climbs from 0 to the root of that floor, 3.1623e-13.
    EXPECT_NEAR(compressor.meanSquare, 1e-25, 1e-30);
    EXPECT_NEAR(compressor.envelope, 3.1623e-13f, 1e-16f);
}

TEST_F(CompressorFixture, SteadySineOfAmplitudeOneApproachesThreeQuartersGain)
{
    // 1, 0, -1, 0, ...: detected at its peak amplitude.
    std::vector<float> input(44100);
    // The squares average 0.5 and the detector doubles them, giving a level near 1. The gain is
    // then 1 - (1 - 0.5) * 0.5 = 0.75.
    for (size_t j = 0; j < input.size(); j++)
        input[j] = j % 4 == 0 ? 1.0f : j % 4 == 2 ? -1.0f : 0.0f;
    std::vector<float> out = run(input, 1000);
    // Only even samples are compared, as the odd ones are 0 and would divide 0 by 0. The late
    // start leaves the detector time to settle.
    for (size_t j = 40000; j < input.size(); j += 2)
        ASSERT_NEAR(out[j] / input[j], 0.75f, 0.01f) << j;
    EXPECT_NEAR(compressor.envelope, 1.0f, 0.02f);
}

TEST_F(CompressorFixture, ZeroRmsTimeDetectsTheCurrentSampleAlone)
{
    compressor.rmsTime = 0;
    compressor.attackTime = 0;
    compressor.releaseTime = 0;
    // The highest level here is 0.9 * sqrt(2), about 1.27, so the gain stays exactly 1 and the
    // output can be compared for equality.
    compressor.threshold = 2; // no gain reduction
    for (float x : {0.5f, -0.25f, 0.0f, 0.9f}) {
        std::vector<float> out = run({x});
        EXPECT_EQ(out[0], x);
        EXPECT_EQ(compressor.meanSquare, 2.0 * x * x + 1e-25);
        // The mean square is narrowed to float before the root and the root is narrowed again;
        // both roundings are part of the expected value.
        EXPECT_EQ(compressor.envelope, static_cast<float>(std::sqrt(static_cast<double>(
                                           static_cast<float>(2.0 * x * x + 1e-25)))));
        EXPECT_NEAR(compressor.envelope, std::fabs(x) * std::sqrt(2.0f), 1e-6f);
    }
}

TEST_F(CompressorFixture, ZeroAttackOrReleaseJumpsToTheLevel)
{
    compressor.rmsTime = 0;
    compressor.attackTime = 0; // release stays 300 ms
    run({0.1f, 0.5f});
    float risen = compressor.envelope;
    EXPECT_NEAR(risen, 0.5f * std::sqrt(2.0f), 1e-6f);
    // The level drops to about 0.283, but one sample of a 300 ms release closes only about 0.00008
    // of the gap, leaving the envelope just under 0.7071.
    run({0.2f});
    EXPECT_GT(compressor.envelope, 0.7f); // slow release
    EXPECT_LT(compressor.envelope, risen);

    // The roles are now swapped, starting from the envelope left by the runs above: the fall is
    // instant, while one sample of a 100 ms attack towards 0.85 adds less than 0.0002.
    compressor.attackTime = 100;
    compressor.releaseTime = 0;
    run({0.05f});
    EXPECT_NEAR(compressor.envelope, 0.05f * std::sqrt(2.0f), 1e-6f); // falls at once
    run({0.6f});
    EXPECT_LT(compressor.envelope, 0.1f); // slow attack
}

TEST_F(CompressorFixture, LargeReductionInvertsTheOutput)
{
    compressor.rmsTime = 0;
    compressor.attackTime = 0;
    compressor.releaseTime = 0;
    compressor.threshold = 0.2f;
    compressor.amount = 1;
    float x = 1.5f / std::sqrt(2.0f); // detected level 1.5
    std::vector<float> out = run({x});
    EXPECT_NEAR(compressor.envelope, 1.5f, 1e-6f);
    // The gain has no lower limit at 0: 1 - (1.5 - 0.2) * 1 = -0.3, so the sample comes out with
    // its sign flipped.
    float gain = 1.0f - (compressor.envelope - 0.2f) * 1.0f;
    EXPECT_EQ(out[0], x * gain);
    EXPECT_NEAR(out[0], -0.3f * x, 1e-6f);
}

TEST_F(CompressorFixture, CoefficientsAreReadOncePerCall)
{
    compressor.rmsTime = 0;
    compressor.attackTime = 0;
    compressor.releaseTime = 0;
    std::vector<float> out = run({0.5f, 0.5f});
    EXPECT_EQ(compressor.meanSquare, 0.5 + 1e-25);
    // A time written between calls takes effect at the next call.
    compressor.rmsTime = 5;
    // With 5 ms the detector keeps about 0.9955 of its value, so it stays near 0.498. Had the old
    // coefficient of 0 still applied, it would have fallen to 1e-25.
    run({0.0f});
    EXPECT_GT(compressor.meanSquare, 0.4);
}

// Short time constants, worked out sample by sample: float exponents and powers for the three
// coefficients, the detector in double, everything after the square root in single precision.
TEST_F(CompressorFixture, ShortTimesMatchWorkedValues)
{
    compressor.threshold = 0.1f;
    compressor.amount = 0.75f;
    compressor.rmsTime = 0.05f;
    compressor.attackTime = 0.02f;
    compressor.releaseTime = 0.1f;
    std::vector<float> out = run({0.9f, -0.8f, 0.7f, 0.95f, -0.2f, 0.0f, 0.05f, -0.6f});
    // First sample: 2 * 0.9 * 0.9 = 1.62, the detector keeps 0.635 of its old value and reaches
    // 0.591, whose root is 0.769. The attack coefficient 0.322 brings the envelope to 0.521, and
    // the gain 1 - 0.421 * 0.75 = 0.684 gives 0.6157. Hexadecimal literals state each result to
    // the last bit.
    const float expected[] = {0x1.3b39f4p-1f, -0x1.8b3c7ep-2f, 0x1.2178f4p-2f, 0x1.1ffa42p-2f,
                              -0x1.03f49ap-4f, 0.0f, 0x1.57b5fep-6f, -0x1.13558cp-2f};
    for (size_t j = 0; j < out.size(); j++)
        EXPECT_EQ(out[j], expected[j]) << j;
    EXPECT_EQ(compressor.envelope, 0x1.abf09ap-1f);
    EXPECT_EQ(compressor.meanSquare, 0.4708382168170747);
}

TEST_F(CompressorFixture, RegistersFiveEntries)
{
    Orvex::ParameterDestination table[Orvex::parameterTableSize] = {};
    compressor.firstControllerIndex = 40;
    compressor.registerParameters(table);
    float* targets[] = {&compressor.threshold, &compressor.amount, &compressor.rmsTime, &compressor.attackTime,
                        &compressor.releaseTime};
    // These maxima describe the registered range, not a limit on the fields: the default release
    // of 300 lies above its 100.
    float maxima[] = {1, 1, 5, 100, 100};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(table[40 + k].targets[3], targets[k]);
        EXPECT_EQ(table[40 + k].minimum, 0.0f);
        EXPECT_EQ(table[40 + k].maximum, maxima[k]);
        EXPECT_EQ(table[40 + k].curve, 0);
    }
}

TEST(Compressor, SplitCallsGiveTheSameSamples)
{
    std::vector<float> input = noise(8820);
    // The drop to a tenth makes the envelope both rise and fall, so attack and release state must
    // both survive the split.
    for (size_t j = 0; j < input.size(); j++)
        input[j] *= j < 4000 ? 1.0f : 0.1f;
    expectSplitInvariant<EffectCompressor>(
        [](EffectCompressor& c) {
            c.threshold = 0.1f;
            c.amount = 0.8f;
            c.attackTime = 2;
            c.releaseTime = 50;
        },
        input, 4321);
}

// The rules sample by sample: the mean square in double, its root of the float, the
// envelope rising or falling, the gain above the threshold.
struct PlainCompressor {
    double meanSquare = 1e-25;
    float envelope = 0.0f;
    // Returns the share of the old value kept per sample: 1 ms gives exp(-1000 / 44100), about
    // 0.978. Zero, negative and NaN times fail the comparison and give 0, an instant jump.
    static float coefficient(float milliseconds)
    {
        return milliseconds > 0 ? Orvex::fpow(2.7182817f, -1000.0f / (milliseconds * 44100.0f)) : 0.0f;
    }
    float step(float x, const EffectCompressor& c)
    {
        const float a = coefficient(c.attackTime), r = coefficient(c.releaseTime);
        const double m = coefficient(c.rmsTime);
        const double s = 2.0 * x * x + 1e-25;
        // Written as a difference from the target so that a detector equal to s stays exactly
        // there. A NaN persists even with a coefficient of 0, because NaN times 0 is NaN.
        meanSquare = (meanSquare - s) * m + s;
        const float level = Orvex::fsqrt(static_cast<float>(meanSquare));
        // An envelope equal to the level, or a NaN on either side, takes the release coefficient.
        const float k = envelope < level ? a : r;
        envelope = (1.0f - k) * level + k * envelope;
        // The comparison is strict and fails on NaN, so an envelope at the threshold, or one that
        // has become NaN, leaves the sample at a gain of 1.
        const float gain = c.threshold < envelope ? 1.0f - (envelope - c.threshold) * c.amount : 1.0f;
        return x * gain;
    }
};

// Blocks that start with silence, where the detector and then the envelope stand still,
// against the rules sample by sample: outputs and state bit for bit. Silence after a signal
// long enough for both to settle (with short times) or only the detector (with the
// defaults); silence of -0 (never settled); a gain below 0 (-0 comes out) or NaN above the
// threshold; instant times; a NaN in the signal that the detector keeps; calls that end
// inside the silence.
TEST(Compressor, SettlingSilenceAgreesWithTheRulesSampleBySample)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float threshold, amount, rmsTime, attackTime, releaseTime;
        float silence;
        bool nanInSignal;
    };
    // In the negative gain case the envelope is almost 0 in silence, yet it exceeds -0.5: the gain
    // is 1 - 0.5 * 3 = -0.5, and 0 times that is -0.
    const Case cases[] = {
        {"defaults", 0.5f, 0.5f, 1.0f, 0.1f, 300.0f, 0.0f, false},
        {"short times", 0.1f, 0.8f, 0.5f, 0.1f, 1.0f, 0.0f, false},
        {"instant times", 0.1f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, false},
        {"negative gain", -0.5f, 3.0f, 0.5f, 0.1f, 2.0f, 0.0f, false},
        {"NaN gain", -0.5f, nan, 0.5f, 0.1f, 2.0f, 0.0f, false},
        {"silence of -0", 0.1f, 0.8f, 0.5f, 0.1f, 1.0f, -0.0f, false},
        {"NaN kept", 0.1f, 0.8f, 0.5f, 0.1f, 1.0f, 0.0f, true},
    };
    // The first silent call starts where the signal ends, the detector still moving.
    const int calls[] = {441, 441, 13, 8820, 8820, 4410, 8820, 8820};
    for (const Case& c : cases) {
        std::vector<float> input = noise(882);
        if (c.nanInSignal)
            input[567] = nan;
        input.resize(input.size() + 60000, c.silence);
        // This burst begins at sample 60882, inside the call covering 59120 to 63529, so that call
        // starts in silence and has to pick the signal up again midway.
        const std::vector<float> burst = noise(500, 7);
        input.insert(input.end(), burst.begin(), burst.end());
        input.resize(input.size() + 20000, c.silence);

        TestInput source;
        EffectCompressor compressor;
        compressor.inputs.add(&source);
        compressor.threshold = c.threshold;
        compressor.amount = c.amount;
        compressor.rmsTime = c.rmsTime;
        compressor.attackTime = c.attackTime;
        compressor.releaseTime = c.releaseTime;
        PlainCompressor plain;
        size_t at = 0;
        for (int call = 0; at < input.size(); call++) {
            const int n = std::min<int>(calls[call % 8], static_cast<int>(input.size() - at));
            std::copy(input.begin() + at, input.begin() + at + n, source.samples());
            compressor.process(n);
            for (int j = 0; j < n; j++) {
                // The model takes only the parameters from the compressor; its own detector and
                // envelope run independently across all calls.
                const float expected = plain.step(input[at + j], compressor);
                // Compared as bytes because == would treat 0 and -0 as equal and a NaN as
                // different from itself.
                ASSERT_EQ(0, std::memcmp(&expected, &compressor.output.data()[j], sizeof expected))
                    << c.name << ", sample " << at + j << ": " << compressor.output.data()[j] << " instead of "
                    << expected;
            }
            at += n;
            // State is checked as well as output, since silence times any finite positive gain is
            // 0 and would hide a wrong detector or envelope.
            ASSERT_EQ(0, std::memcmp(&plain.meanSquare, &compressor.meanSquare, sizeof plain.meanSquare))
                << c.name << " after " << at;
            ASSERT_EQ(0, std::memcmp(&plain.envelope, &compressor.envelope, sizeof plain.envelope))
                << c.name << " after " << at;
        }
    }
}

// A node that is its own input reads each sample before it writes it.
TEST(Compressor, ANodeThatIsItsOwnInputReadsEachSampleFirst)
{
    EffectCompressor compressor;
    compressor.inputs.add(&compressor);
    compressor.threshold = 0.1f;
    compressor.amount = 0.8f;
    const std::vector<float> input = noise(1001);
    // The output block doubles as the input here, so clearing it or writing ahead of the read
    // position would destroy samples not yet processed.
    std::copy(input.begin(), input.end(), compressor.output.data());
    compressor.process(static_cast<int>(input.size()));
    PlainCompressor plain;
    for (size_t j = 0; j < input.size(); j++)
        ASSERT_EQ(plain.step(input[j], compressor), compressor.output.data()[j]) << j;
}

TEST(Compressor, HostileParametersFinish)
{
    TestInput source;
    std::vector<float> input = noise(8820);
    std::copy(input.begin(), input.end(), source.samples());
    float EffectCompressor::*parameters[] = {&EffectCompressor::threshold, &EffectCompressor::amount,
                                             &EffectCompressor::rmsTime, &EffectCompressor::attackTime,
                                             &EffectCompressor::releaseTime};
    for (auto parameter : parameters) {
        for (float value : hostileValues()) {
            // A new compressor for each value keeps a NaN or infinity left in the state from
            // reaching the next case. The second call then starts from whatever state the first
            // one left. No output is checked, only that both calls return.
            EffectCompressor compressor;
            compressor.inputs.add(&source);
            compressor.*parameter = value;
            compressor.process(8820);
            compressor.process(8820);
        }
    }
}

} // namespace
