/*
 * Checks a voice's two-filter section against listed values, against the same steps done by hand,
 * and against a second section with equivalent settings. A test fills in a patch, calls
 * updateInputGains to turn the resonances into gains, then feeds samples one at a time through
 * process. Filter memory carries over between samples, so runs that are compared begin with fresh
 * sections. Modulation arrives through an array of lists indexed by target, whose entries point at
 * a source value and a depth.
 */
#include "liborvex/voice/voicefilter.h"

#include "liborvex/effects/effectdistortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "liborvex/policy.h"

using namespace Orvex;

namespace {

// A varied test signal that also leaves the distortion's clip level.
float signal(int i) { return 1.3f * std::sin(0.05f * i) + 0.4f * std::sin(0.31f * i + 1.0f); }

class VoiceFilterTest : public ::testing::Test {
protected:
    VoiceFilterTest() { prepare(filter); }

    // As the voice builds it: the distortion stage's lowpass opened to 1.0/1.0.
    static void prepare(VoiceFilter& f)
    {
        f.distortion.filter.cutoff = 1.0f;
        f.distortion.filter.resonance = 1.0f;
        f.distortion.filter.updateCoefficients();
    }

    // Each call moves the filter memory on by one sample, so a result depends on the calls before
    // it and cannot be asked for twice.
    float run(float mix) { return filter.process(mix, patch, routing); }

    // A constant routed into a list: source 1.0 times depth.
    void routeConstant(int target, float amount)
    {
        // The list entry points at this slot rather than holding the number. There is one slot per
        // target, so a second call for the same target also changes the depth seen by an entry
        // added earlier; clear the list first to replace a routing.
        routedDepth[target] = amount;
        routing[target].add({&one, &routedDepth[target]});
    }

    Patch patch;
    RoutingList routing[modulationListCount];
    VoiceFilter filter;
    float one = 1.0f;
    float routedDepth[modulationListCount] = {};
};

TEST(FilterInputGain, FollowsTheResonance)
{
    // Pairs of resonance and gain. The gain falls as the resonance rises, from just above 1 down
    // to a tenth.
    const float cases[][2] = {{0.0f, 1.005f}, {0.1f, 0.572f}, {0.5f, 0.339f}, {0.9f, 0.163f}, {1.0f, 0.1f}};
    for (const auto& c : cases)
        EXPECT_NEAR(filterInputGain(c[0]), c[1], 0.001f) << "q " << c[0];
}

// Comparing bits instead of floats tells +0 from -0 and lets a NaN match itself, neither of which
// == does.
uint32_t bitsOf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The coefficient is 2 sinf(c pi/4) with the single-precision sine, inside the clamped range
// (where a polynomial stands in for it) and outside it; the cache gives the same bits as a
// fresh computation whatever came before, NaN and both zeros included.
TEST(FilterCoefficient, IsTwiceTheSineOfTheQuarterCutoffAndCachedByBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Repeated neighbours ask the cache for what it has just stored. The step from 0.0 to -0.0
    // fails if the cache compares floats, since the two are equal as numbers but their sines
    // differ in sign.
    const float cutoffs[] = {0.35f, 0.35f, 0.002f, 0.5f, 0.5f, 0.1234567f, 0.0f, -0.0f, -0.0f, 0.9f, nan, nan, 0.35f, 0.0f};
    FilterCoefficient cache;
    for (float c : cutoffs) {
        const float expected = 2.0f * fsin(c * 0.7853982f);
        EXPECT_EQ(bitsOf(filterCoefficient(c)), bitsOf(expected)) << "cutoff " << c;
        EXPECT_EQ(bitsOf(cache.of(c)), bitsOf(expected)) << "cutoff " << c;
    }
}

TEST_F(VoiceFilterTest, ModeZeroPassesTheMixEvenWithDistortion)
{
    patch.filterMode = 0;
    patch.voiceDistortion = 1;
    patch.voiceDistortionDrive = 1.0f;
    filter.updateInputGains(patch);
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(run(signal(i)), signal(i));
    // Filter 1's memory and the clipping flag are still at their starting values, so the two
    // stages were bypassed, not merely run without effect on the output.
    EXPECT_EQ(filter.low1, 0.0f);
    EXPECT_FALSE(filter.distortion.clipping);
}

TEST_F(VoiceFilterTest, ConstantInputSettlesAtTheInputGain)
{
    struct Case {
        int output;
        float settled;
    };
    // Output 0 is the low band, which lets a constant through scaled by the input gain, 0.1 at
    // resonance 1. The high (2) and band (1) outputs have no steady part and die away to 0.
    for (const Case c : {Case{0, 0.1f}, Case{2, 0.0f}, Case{1, 0.0f}}) {
        VoiceFilter f;
        patch.filterMode = 1;
        patch.filter1Output = c.output;
        patch.filter1Resonance = 1.0f;
        f.updateInputGains(patch);
        float y = 0.0f;
        // Long enough for the ringing at full resonance to decay below the tolerance.
        for (int i = 0; i < 20000; i++)
            y = f.process(1.0f, patch, routing);
        EXPECT_NEAR(y, c.settled, 1e-4f) << "output " << c.output;
        if (c.output == 0) {
            EXPECT_NEAR(y, f.gain1, 1e-6f);
        }
    }
}

// The gains are computed again only when a resonance changes, and on the first call even for a
// resonance of +0, whose bits are those the section starts with.
TEST_F(VoiceFilterTest, InputGainsFollowTheResonances)
{
    VoiceFilter f;
    // The second row repeats the first, the third changes only filter 1, the fourth only filter 2,
    // and the last moves filter 1 to -0.
    const float resonances[][2] = {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {0.5f, 0.2f}, {-0.0f, 0.2f}};
    for (const auto& r : resonances) {
        patch.filter1Resonance = r[0];
        patch.filter2Resonance = r[1];
        f.updateInputGains(patch);
        EXPECT_EQ(bitsOf(f.gain1), bitsOf(filterInputGain(r[0]))) << r[0];
        EXPECT_EQ(bitsOf(f.gain2), bitsOf(filterInputGain(r[1]))) << r[1];
    }
}

TEST_F(VoiceFilterTest, OutputCodesCombineLowBandAndHigh)
{
    float low = 0.1f, band = -0.2f;
    float value[8];
    for (int code = 0; code < 8; code++) {
        // The step updates its memory through these references, so each code starts from copies of
        // the same state.
        float l = low, b = band;
        value[code] = stateVariableStep(0.7f, 0.5f, filterCoefficient(0.3f), 0.6f, code, l, b);
        EXPECT_EQ(l, value[0]) << "code " << code;
    }
    // Code 2 is the high output, so 3 is low minus high and 4 is low plus high. Codes above 4 fall
    // back to low.
    EXPECT_EQ(value[3], value[0] - value[2]);
    EXPECT_EQ(value[4], value[0] + value[2]);
    for (int code : {5, 6, 7})
        EXPECT_EQ(value[code], value[0]) << "code " << code;
    float l = low, b = band;
    stateVariableStep(0.7f, 0.5f, filterCoefficient(0.3f), 0.6f, 0, l, b);
    EXPECT_EQ(value[1], b);
}

// Runs two filter sections side by side and tells whether they gave the same samples.
bool sameOutput(const Patch& a, const RoutingList* routingA, const Patch& b, const RoutingList* routingB)
{
    VoiceFilter fa, fb;
    fa.updateInputGains(a);
    fb.updateInputGains(b);
    // The comparison is exact, and a NaN on both sides would count as a difference.
    for (int i = 0; i < 500; i++)
        if (fa.process(signal(i), a, routingA) != fb.process(signal(i), b, routingB))
            return false;
    return true;
}

TEST_F(VoiceFilterTest, CutoffIsClampedAfterRouting)
{
    RoutingList plain[modulationListCount];
    Patch reference;
    reference.filterMode = patch.filterMode = 1;

    struct Case {
        float cutoff;
        float routed;
        float behavesAs;
    };
    // The sum is limited to 0.002 to 0.5: 0.35 + 0.55 = 0.9 runs as 0.5, and 0.1 - 0.4 = -0.3 runs
    // as 0.002. These two rows would fail if the cutoff were clamped before the routed amount was
    // added.
    const Case cases[] = {{0.35f, 0.55f, 0.5f}, {0.9f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.002f}, {0.1f, -0.4f, 0.002f}};
    for (const Case& c : cases) {
        routing[ModulationTarget::Filter1Cutoff].clear();
        if (c.routed != 0.0f)
            routeConstant(ModulationTarget::Filter1Cutoff, c.routed);
        patch.filter1Cutoff = c.cutoff;
        reference.filter1Cutoff = c.behavesAs;
        EXPECT_TRUE(sameOutput(patch, routing, reference, plain)) << "cutoff " << c.cutoff << " + " << c.routed;
        // No row ends up at 0.3, so the outputs must now differ. This shows that the comparison
        // above does react to the cutoff.
        reference.filter1Cutoff = 0.3f;
        EXPECT_FALSE(sameOutput(patch, routing, reference, plain));
    }
}

TEST_F(VoiceFilterTest, SecondFilterCanFollowTheFirstCutoff)
{
    RoutingList plain[modulationListCount];
    struct Case {
        float cutoff1;
        float cutoff2;
        float runsAt;
    };
    // The two cutoffs add up, 0.2 + 0.1 = 0.3, and the sum is clamped too: 0.45 + 0.1 = 0.55 runs
    // at 0.5.
    for (const Case c : {Case{0.2f, 0.1f, 0.3f}, Case{0.45f, 0.1f, 0.5f}}) {
        // Parallel with filter 1 weighted 0: only filter 2 is heard.
        Patch following;
        following.filterMode = 3;
        following.filter1Mix = 0.0f;
        following.filter1Cutoff = c.cutoff1;
        following.filter2Cutoff = c.cutoff2;
        following.filter2FollowsFilter1 = 1;
        Patch reference;
        reference.filterMode = 3;
        reference.filter1Mix = 0.0f;
        reference.filter2Cutoff = c.runsAt;
        EXPECT_TRUE(sameOutput(following, plain, reference, plain)) << c.cutoff1 << " + " << c.cutoff2;
    }
}

TEST_F(VoiceFilterTest, DistortionFollowsFilterOneSoOnlySerialModeFeedsItToFilterTwo)
{
    // Mode 2 is serial, so filter 2 takes the distorted output of filter 1. Mode 3 is parallel:
    // filter 2 takes the undistorted mix, and the distorted signal is only weighted by filter1Mix
    // and added.
    for (int mode : {2, 3}) {
        patch.filterMode = mode;
        patch.voiceDistortion = 1;
        patch.voiceDistortionDrive = 0.3f;
        patch.voiceDistortionClipSpeed = 0.5f;
        patch.filter1Output = 2;
        patch.filter2Output = 1;
        patch.filter1Mix = 0.75f;
        patch.filter2Cutoff = 0.1f;
        patch.filter2Resonance = 0.5f;
        VoiceFilter section;
        prepare(section);
        section.updateInputGains(patch);

        // The same steps by hand, the stage as the distortion node runs them.
        EffectDistortion stage;
        stage.filter.cutoff = 1.0f;
        stage.filter.resonance = 1.0f;
        stage.filter.updateCoefficients();
        stage.drive = 0.3f;
        stage.clipSpeed = 0.5f;
        // The resonance 1.0 here and the cutoff 0.35 below are the patch defaults for filter 1,
        // which this test leaves unset; changing those defaults breaks the hand computation.
        const float g1 = filterInputGain(1.0f), g2 = filterInputGain(0.5f);
        float low1 = 0, band1 = 0, low2 = 0, band2 = 0;
        for (int i = 0; i < 500; i++) {
            const float mix = signal(i);
            float out1 = stateVariableStep(mix, g1, filterCoefficient(0.35f), 1.0f, 2, low1, band1);
            float distorted;
            stage.distort(1, &out1, &distorted);
            const float expected = mode == 2 ? stateVariableStep(distorted, g2, filterCoefficient(0.1f), 0.5f, 1, low2, band2)
                                             : 0.75f * distorted + 1.0f * stateVariableStep(mix, g2, filterCoefficient(0.1f), 0.5f, 1, low2, band2);
            ASSERT_EQ(section.process(mix, patch, routing), expected) << "mode " << mode << " sample " << i;
        }
    }
}

TEST_F(VoiceFilterTest, ParallelLowpassesAtTheSameSettingsGiveTwiceFilterOne)
{
    Patch single;
    single.filterMode = 1;
    patch.filterMode = 3;
    VoiceFilter one, both;
    one.updateInputGains(single);
    both.updateInputGains(patch);
    // This rests on the patch defaults giving both filters equal settings and weights of 1.
    // Doubling a float is exact, so equality can be demanded.
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(both.process(signal(i), patch, routing), 2.0f * one.process(signal(i), single, routing));
}

TEST_F(VoiceFilterTest, NegativeModesUseFilterOneAndModesAboveTwoRunInParallel)
{
    RoutingList plain[modulationListCount];
    Patch a, b;
    a.filterMode = -4;
    b.filterMode = 1;
    EXPECT_TRUE(sameOutput(a, plain, b, plain));
    a.filterMode = 9;
    b.filterMode = 3;
    // A cutoff of its own for filter 2 makes its share differ from that of filter 1, so the match
    // depends on both filters.
    b.filter2Cutoff = a.filter2Cutoff = 0.05f;
    EXPECT_TRUE(sameOutput(a, plain, b, plain));
}

TEST_F(VoiceFilterTest, ResonanceRoutingActsInsideTheLoopButNotOnTheInputGain)
{
    patch.filterMode = 1;
    routeConstant(ModulationTarget::Filter1Resonance, -0.5f);
    VoiceFilter routed;
    routed.updateInputGains(patch);
    // The gain still comes from the patch's resonance of 1.0, while the loop below runs at 1.0 -
    // 0.5 = 0.5.
    EXPECT_EQ(routed.gain1, filterInputGain(1.0f));
    float low = 0, band = 0;
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(routed.process(signal(i), patch, routing),
                  stateVariableStep(signal(i), routed.gain1, filterCoefficient(0.35f), 0.5f, 0, low, band));
}

} // namespace
