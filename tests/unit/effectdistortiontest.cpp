#include "liborvex/effects/effectdistortion.h"
#include "liborvex/exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Orvex;

namespace {

// Runs the stage one sample per call, as a voice does, and returns the outputs.
std::vector<float> distortEach(EffectDistortion& d, const std::vector<float>& input)
{
    std::vector<float> out;
    for (float x : input) {
        float y;
        d.distort(1, &x, &y);
        out.push_back(y);
    }
    return out;
}

// The clipper seen directly: no lowpass share, no output scaling.
std::unique_ptr<EffectDistortion> bareClipper()
{
    auto d = std::make_unique<EffectDistortion>();
    d->filterMix = 1.0f;
    d->outputLevel = 1.0f;
    return d;
}

TEST(EffectDistortion, DefaultsClipAtThresholdAndSettleAtTheOutputLevel)
{
    EffectDistortion d;
    EXPECT_EQ(d.type, 2);
    std::vector<float> ones(3000, 1.0f);
    std::vector<float> out = distortEach(d, ones);
    EXPECT_TRUE(d.clipping);
    EXPECT_EQ(d.heldLevel, 0.8f);
    EXPECT_EQ(out[0], d.filter.a0 * 0.8f * 0.8f); // the lowpass starts from rest
    EXPECT_NEAR(out.back(), 0.64f, 1e-6);

    float below = 0.7f;
    float y;
    d.distort(1, &below, &y);
    EXPECT_FALSE(d.clipping);
}

TEST(EffectDistortion, HeldLevelSinksTowardTheTargetWhileTheInputStaysAbove)
{
    auto d = bareClipper();
    d->clipSpeed = 1.0f; // k = 0.9
    std::vector<float> out = distortEach(*d, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.7f, 0.5f, 0.5f});
    const float expected[] = {0.8f, 0.75f, 0x1.68f5c2p-1f, 0x1.543958p-1f, 0x1.418fc4p-1f};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(out[i], expected[i]) << i; // 0.8, 0.75, 0.705, 0.6645, 0.62805
    EXPECT_EQ(out[5], 0x1.30c3f4p-1f);        // 0.7 is above the held 0.62805: still sinking
    EXPECT_EQ(out[6], 0.5f);                  // below the held level: clipping ends
    EXPECT_FALSE(d->clipping);
    EXPECT_EQ(out[7], 0.5f);
}

TEST(EffectDistortion, ClipperSwitchesSidesAndMirrorsOnTheNegativeSide)
{
    auto d = bareClipper();
    d->clipSpeed = 1.0f;
    std::vector<float> out = distortEach(*d, {1.0f, -1.0f, -1.0f, -0.9f, -0.5f, 2.0f, -2.0f});
    EXPECT_EQ(out[0], 0.8f);
    EXPECT_EQ(out[1], -0.8f); // straight to the other side, still clipping
    EXPECT_EQ(out[2], -0.75f);
    EXPECT_EQ(out[3], -0x1.68f5c2p-1f);
    EXPECT_EQ(out[4], -0.5f); // above the negative held level: passes
    EXPECT_EQ(out[5], 0.8f);
    EXPECT_EQ(out[6], -0.8f);
    EXPECT_TRUE(d->clipping);
    EXPECT_EQ(d->heldLevel, -0.8f);
}

TEST(EffectDistortion, DriveAmplifiesByTheSquareOfDriveTimes30PlusOne)
{
    auto d = bareClipper();
    d->threshold = 100.0f;
    d->drive = 0.1f; // gain 16
    EXPECT_EQ(distortEach(*d, {0.01f})[0], 0.01f * 16.0f);
}

struct DelayCase {
    float delay;
    int samples; // how many samples later the written value comes back
};

TEST(EffectDistortion, FeedbackReadsTheSampleWrittenFloorOfDelayPlusOneEarlier)
{
    const DelayCase cases[] = {
        {0.0f, 1},
        {2.7f, 3},
        {22050.0f, 22051},
        {-5.0f, 1},
        {std::numeric_limits<float>::quiet_NaN(), 1},
        {30000.0f, 22100}, // beyond the line: the longest delay it holds
    };
    for (const DelayCase& c : cases) {
        auto d = bareClipper();
        d->threshold = 100.0f;
        d->feedback = 1.0f; // scaled by 1.5
        d->delay = c.delay;
        std::vector<float> input(c.samples + 2, 0.0f);
        input[0] = 0.25f;
        std::vector<float> out(input.size());
        d->distort(static_cast<int>(input.size()), input.data(), out.data());
        for (int i = 1; i < c.samples; i++)
            ASSERT_EQ(out[i], 0.0f) << "delay " << c.delay << " sample " << i;
        EXPECT_EQ(out[c.samples], 0.375f) << "delay " << c.delay;
        if (std::isnan(c.delay))
            EXPECT_TRUE(std::isnan(d->delay));
        else
            EXPECT_EQ(d->delay, c.delay);
    }
}

TEST(EffectDistortion, FilterMixBlendsUnfilteredAndLowpassedSignal)
{
    std::vector<float> input;
    for (int i = 0; i < 200; i++)
        input.push_back(0.6f * std::sin(i * 0.37f) + 0.3f * std::sin(i * 2.1f));

    auto bypass = bareClipper();
    bypass->threshold = 100.0f;
    bypass->outputLevel = 0.8f;
    std::vector<float> out = distortEach(*bypass, input);
    for (size_t i = 0; i < input.size(); i++)
        ASSERT_EQ(out[i], input[i] * 0.8f) << i;

    EffectDistortion lowpassed;
    lowpassed.threshold = 100.0f;
    ResonantLowpass reference;
    reference.cutoff = 0.5f;
    reference.resonance = 1.0f;
    reference.updateCoefficients();
    out = distortEach(lowpassed, input);
    // (y - x) * 1 + x: the pure lowpass output, up to the rounding of that difference.
    for (size_t i = 0; i < input.size(); i++)
        ASSERT_NEAR(out[i], reference.processSample(input[i]) * 0.8f, 1e-7) << i;
}

// A feedback of +0 or -0 still adds its zero: it decides the sign of a driven zero, and a
// line value that is not finite makes the sample NaN, also when the filter has stayed finite
// (a filter mix of -1 doubles the difference until it overflows); a mix of 2 lets a zero's
// sign through to the line. The stage matches the whole
// formula, written out here without clipping (an infinite threshold): bit for bit, and NaN
// where it gives NaN (which NaN, once two meet in a sum, is the compiler's choice).
TEST(EffectDistortion, AZeroFeedbackStillAddsItsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float filterMix;
        std::vector<float> input;
    };
    const Case cases[] = {
        {0.25f, {0.25f, -0.0f, 0.0f, -0.5f, -0.0f, 0.0f, 0.125f, -0.0f, inf, 0.0f, 0.125f}},
        {-1.0f, {-0.0f, 0.0f, 3e38f, 0.125f, 0.25f, 0.5f}},
        {2.0f, {-0.0f, -0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f}}, // a mix above 1 keeps a zero's sign
    };
    for (const Case& c : cases) {
        for (float feedback : {0.0f, -0.0f}) {
            for (float delay : {0.0f, 2.0f}) {
                EffectDistortion d;
                d.threshold = inf;
                d.feedback = feedback;
                d.delay = delay;
                d.filterMix = c.filterMix;
                ResonantLowpass lowpass = d.filter;
                const size_t n = c.input.size();
                std::vector<float> line(n, 0.0f);
                const size_t back = static_cast<size_t>(delay) + 1;
                std::vector<float> out(n);
                d.distort(static_cast<int>(n), c.input.data(), out.data());
                for (size_t i = 0; i < n; i++) {
                    const float fed = i >= back ? line[i - back] : 0.0f;
                    float x = c.input[i] * 1.0f + fed * feedback * 1.5f;
                    const float y = lowpass.processSample(x);
                    x = (y - x) * (1.0f - c.filterMix) + x;
                    line[i] = x;
                    const float expected = x * 0.8f;
                    const std::string where = "filterMix " + std::to_string(c.filterMix) + ", feedback " +
                                              (std::signbit(feedback) ? "-0" : "+0") + ", delay " +
                                              std::to_string(delay) + ", sample " + std::to_string(i);
                    if (std::isnan(expected)) {
                        EXPECT_TRUE(std::isnan(out[i])) << where;
                    } else {
                        uint32_t bitsOut, bitsExpected;
                        memcpy(&bitsOut, &out[i], 4);
                        memcpy(&bitsExpected, &expected, 4);
                        EXPECT_EQ(bitsOut, bitsExpected) << where;
                    }
                }
            }
        }
    }
}

// A node whose output block the test fills.
struct SourceNode : EffectBase {
    SourceNode() : EffectBase(nodeChannel, 0) {}
    void process(int) override {}
};

struct NodeFixture : ::testing::Test {
    static constexpr int frames = 600;
    SourceNode source;

    void SetUp() override
    {
        for (int i = 0; i < frames; i++)
            source.output.data()[i] = 1.4f * std::sin(i * 0.05f) + 0.2f * std::sin(i * 1.3f);
    }
    static void configure(EffectDistortion& d)
    {
        d.drive = 0.05f;
        d.clipSpeed = 0.4f;
        d.clipTarget = 0.5f;
        d.threshold = 0.9f;
        d.outputLevel = 0.7f;
        d.feedback = 0.4f;
        d.delay = 37.5f;
        d.filterMix = 0.3f;
        d.filter.cutoff = 0.6f;
        d.filter.resonance = 0.4f;
        d.filter.updateCoefficients();
    }
    // Processes the source in calls of the given lengths and returns the outputs.
    std::vector<float> run(const std::vector<int>& split)
    {
        EffectDistortion d;
        configure(d);
        d.inputs.add(&source);
        std::vector<float> out;
        int done = 0;
        for (int n : split) {
            // Each call reads the start of the input block; shift the source so it continues.
            SourceNode part;
            for (int i = 0; i < n; i++)
                part.output.data()[i] = source.output.data()[done + i];
            d.inputs[0] = &part;
            d.process(n);
            out.insert(out.end(), d.output.data(), d.output.data() + n);
            done += n;
        }
        return out;
    }
};

TEST_F(NodeFixture, SplittingABlockIntoCallsChangesNothing)
{
    std::vector<float> whole = run({frames});
    EXPECT_EQ(run({250, 350}), whole);
    EXPECT_EQ(run({1, 0, 598, 1}), whole);

    // The voice's use: one sample per call, in place.
    EffectDistortion d;
    configure(d);
    std::vector<float> samples(source.output.data(), source.output.data() + frames);
    for (float& s : samples)
        d.distort(1, &s, &s);
    EXPECT_EQ(samples, whole);
}

// Blocks of +0 that a node without feedback turns into one settled sample each, written
// without the filter's chain, against the same node fed one sample per call (which never
// takes that path): outputs, line, indices, clipper and filter state, bit for bit. Signal,
// then silence long enough to settle, then signal; silence of -0; long and short delays and
// a feedback of -0; a line holding NaN and infinity where the silence reads it; settled
// samples that are NaN or -0; a clipper that a zero starts; a gain that makes a zero NaN;
// calls of lengths that are not multiples of four.
TEST(EffectDistortion, SettledSilenceAgreesWithSampleBySample)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float delay, feedback, filterMix, outputLevel, threshold, drive;
        float silence;     // the value of the quiet stretches
        bool poisonedLine; // NaN and infinity in the line where the first silence reads
        bool holding;      // the clipper holding when the first silence begins
    };
    const Case cases[] = {
        {"defaults", 0, 0, 0, 0.8f, 0.8f, 0, 0, false, false},
        {"long delay, bypassed filter", 5000, 0, 1, 1, 0.7f, 0.02f, 0, false, false},
        {"longest delay, negative zero feedback", 22099, -0.0f, 0.3f, 1, 0.5f, 0.02f, 0, false, false},
        {"poisoned line", 300, 0, 0.2f, 1, 0.8f, 0, 0, true, false},
        {"poisoned line, no delay", 0, 0, 0.2f, 1, 0.8f, 0, 0, true, false},
        {"holding clipper", 0, 0, 0.3f, 1, 0.8f, 0, 0, false, true},
        {"settles at NaN", 2, 0, inf, 1, 0.8f, 0, 0, false, false},
        {"settles at -0", 0, 0, 0.3f, -1, 0.8f, 0, 0, false, false},
        {"zero starts the clipper", 0, 0, 0.3f, 1, -0.5f, 0, 0, false, false},
        {"zero times infinite gain", 0, 0, 0.3f, 1, 0.8f, 1e20f, 0, false, false},
        {"silence of -0", 0, 0, 0.3f, 1, 0.8f, 0, -0.0f, false, false},
        {"feedback", 40, 0.5f, 0.3f, 1, 0.8f, 0, 0, false, false},
    };
    const int calls[] = {441, 8820, 13, 4410, 3, 8820};
    for (const Case& c : cases) {
        std::vector<float> input(600, c.silence);
        for (int i = 0; i < 3000; i++)
            input.push_back(0.9f * std::sin(i * 0.05f) + 0.3f * std::sin(i * 1.3f));
        input.resize(input.size() + 20000, c.silence);
        for (int i = 0; i < 3000; i++)
            input.push_back(0.5f * std::sin(i * 0.11f));
        input.resize(input.size() + 4000, c.silence);

        auto configured = [&] {
            auto d = std::make_unique<EffectDistortion>();
            d->delay = c.delay;
            d->feedback = c.feedback;
            d->filterMix = c.filterMix;
            d->outputLevel = c.outputLevel;
            d->threshold = c.threshold;
            d->drive = c.drive;
            d->filter.cutoff = 0.6f;
            d->filter.updateCoefficients();
            // Read in the first D samples, which the line's end gives back.
            if (c.poisonedLine) {
                for (int k = 0; k < 60; k++)
                    d->delayLine[EffectDistortion::delayLineLength - 1 - 7 * k] = k % 2 ? nan : -inf;
            }
            if (c.holding) {
                d->clipping = true;
                d->heldLevel = 0.5f;
            }
            return d;
        };
        auto blocks = configured();
        auto single = configured();
        SourceNode source;
        blocks->inputs.add(&source);
        size_t at = 0;
        for (int call = 0; at < input.size(); call++) {
            const int n = std::min<int>(calls[call % 6], static_cast<int>(input.size() - at));
            std::copy(input.begin() + at, input.begin() + at + n, source.output.data());
            blocks->process(n);
            for (int j = 0; j < n; j++) {
                float y;
                single->distort(1, &input[at + j], &y);
                ASSERT_EQ(0, std::memcmp(&y, &blocks->output.data()[j], sizeof y))
                    << c.name << ", sample " << at + j << ": " << blocks->output.data()[j] << " instead of " << y;
            }
            at += n;
            ASSERT_EQ(blocks->writeIndex, single->writeIndex) << c.name;
            ASSERT_EQ(blocks->clipping, single->clipping) << c.name << ", after " << at;
            ASSERT_EQ(0, std::memcmp(&blocks->heldLevel, &single->heldLevel, sizeof(float))) << c.name;
            ASSERT_EQ(0, std::memcmp(&blocks->filter, &single->filter, sizeof blocks->filter))
                << c.name << ", after " << at;
        }
        EXPECT_EQ(0, std::memcmp(blocks->delayLine, single->delayLine, sizeof blocks->delayLine)) << c.name;
    }
}

TEST_F(NodeFixture, TakesExactlyOneInput)
{
    EffectDistortion d;
    try {
        d.process(4);
        ADD_FAILURE() << "no input, no failure";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Index out of bounds!"), std::string::npos);
    }
    d.inputs.add(&source);
    EXPECT_THROW(d.inputs.add(&source), Exception);
}

TEST(EffectDistortion, RegistersEightParametersFromItsFirstControllerIndex)
{
    static ParameterDestination table[parameterTableSize];
    EffectDistortion d;
    d.firstControllerIndex = 40;
    d.registerParameters(table);
    struct Entry {
        float* target;
        float maximum;
    };
    const Entry entries[] = {
        {&d.drive, 1},    {&d.clipSpeed, 1}, {&d.clipTarget, 1}, {&d.threshold, 1},
        {&d.outputLevel, 1}, {&d.feedback, 1}, {&d.delay, 22050}, {&d.filterMix, 1},
    };
    for (int k = 0; k < 8; k++) {
        const ParameterDestination& entry = table[40 + k];
        EXPECT_EQ(entry.minimum, 0.0f) << k;
        EXPECT_EQ(entry.maximum, entries[k].maximum) << k;
        EXPECT_EQ(entry.curve, 0) << k;
        EXPECT_FALSE(entry.integerTarget) << k;
        for (void* target : entry.targets)
            EXPECT_EQ(target, entries[k].target) << k;
    }
    EXPECT_EQ(table[39].targets[0], nullptr);
    EXPECT_EQ(table[48].targets[0], nullptr);
}

} // namespace
