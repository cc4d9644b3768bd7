/*
 * Tests a plucked string kept as a loop of samples in fixed storage, with two ends, endA and endB,
 * half a loop apart. tune sets the loop length from a pitch, pluck adds triangles scaled by
 * velocity, and each tick returns one sample and moves both ends on by an element. A string is
 * tuned before it is plucked, because the shape is laid out over the current length.
 */
#include "liborvex/policy.h"
#include "liborvex/voice/voicestringhelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Orvex;

namespace {

// The pitch value of a key without transpose or detune, as a voice computes it.
double keyPitch(int key) { return fpow(1.0594631f, static_cast<float>(key)) * 0.00014637986568754417; }

// A pitch value whose quotient is n + 0.25, so both variants' roundings give n.
double pitchForLength(int n) { return 674.0 / ((n + 0.25) * stringDelayConstant); }

// The string gets the patch's address, so tests can change settings after construction. The patch
// is declared first so that it exists before the string and outlives it.
struct StringFixture : ::testing::Test {
    Patch patch;
    VoiceStringHelper string{&patch};

    int index(const float* element) const { return static_cast<int>(element - string.loop); }
    std::vector<float> ticks(int count)
    {
        std::vector<float> out;
        for (int i = 0; i < count; i++)
            out.push_back(string.tick());
        return out;
    }
};

TEST_F(StringFixture, ConstructedLoopIsSilentWithEndsHalfTheStorageApart)
{
    EXPECT_EQ(string.length, 1348);
    EXPECT_EQ(index(string.endA), 0);
    EXPECT_EQ(index(string.endB), 674);
    for (float element : string.loop)
        ASSERT_EQ(element, 0.0f);
}

struct TuneCase {
    double pitch;
    int length;
};

TEST(VoiceStringHelper, TuneSetsTheLoopLengthFromThePitch)
{
    // The quotient is 674 / (pitch * stringDelayConstant), cut to a whole number and held within 4
    // to 674. Pitch 0.1 gives 4.9 and so 4, pitch 0 gives an infinite quotient and so 674. The
    // limit has to apply before the conversion to int, which is undefined for values out of range.
    const TuneCase cases[] = {
        {keyPitch(69), 62},
        {keyPitch(57), 124},
        {keyPitch(33), 498},
        {pitchForLength(64), 64},
        {674.0 / (674.5 * stringDelayConstant), 674},
        {1e-4, 674},  // quotient above 674
        {1e-300, 674}, // quotient beyond the int range
        {0.0, 674},
        {1.0, 4}, // quotient 0.49
        {0.1, 4},
        {std::numeric_limits<double>::infinity(), 4},
    };
    for (const TuneCase& c : cases) {
        Patch patch;
        VoiceStringHelper string(&patch);
        string.tune(c.pitch);
        EXPECT_EQ(string.length, c.length) << "pitch " << c.pitch;
        EXPECT_EQ(string.endA, string.loop);
        EXPECT_EQ(string.endB, string.loop + c.length / 2);
    }
}

TEST_F(StringFixture, PluckWritesTwoMirroredTriangles)
{
    string.tune(pitchForLength(64));
    ASSERT_EQ(string.length, 64);
    // With length 64, E is 8 and half the loop is 32. The first half peaks at 8 and falls over 24
    // elements; the second mirrors it and peaks at 56.
    string.pluck(1.0f);

    for (int i = 0; i < 8; i++) // rising edge, eighths are exact
        EXPECT_EQ(string.loop[i], i / 8.0f) << i;
    for (int i = 8; i < 32; i++)
        EXPECT_FLOAT_EQ(string.loop[i], 1.0f - (i - 8) / 24.0f) << i;
    for (int i = 32; i < 56; i++)
        EXPECT_FLOAT_EQ(string.loop[i], (i - 32) / 24.0f) << i;
    for (int i = 56; i < 64; i++)
        EXPECT_EQ(string.loop[i], 1.0f - (i - 56) / 8.0f) << i;
    EXPECT_EQ(string.loop[8], 1.0f);
    EXPECT_EQ(string.loop[32], 0.0f);
    for (int i = 64; i < VoiceStringHelper::storageLength; i++)
        ASSERT_EQ(string.loop[i], 0.0f);

    // A second pluck keeps 0.2 of what was there.
    string.pluck(1.0f);
    // 0.2 * 0.5 + 0.5 = 0.6 on the rising edge, and 0.2 * 1 + 1 = 1.2 at the peak.
    EXPECT_EQ(string.loop[4], 0.6f);
    EXPECT_EQ(string.loop[8], 1.2f);
}

TEST_F(StringFixture, PluckScalesWithVelocity)
{
    string.tune(keyPitch(69));
    string.pluck(0.5f);
    EXPECT_EQ(string.loop[7], 0.5f); // E = 7: the peaks lie E after and E before endA
    EXPECT_EQ(string.loop[62 - 7], 0.5f);
    EXPECT_EQ(string.loop[3], 3 * 0.5f / 7);
    EXPECT_EQ(string.loop[0], 0.0f);
}

TEST_F(StringFixture, ShortestLoopReadsTwiceTheElementAfterTheLossyEnd)
{
    string.tune(1.0);
    ASSERT_EQ(string.length, 4);
    string.pluck(1.0f); // E = 0: only the edges that divide by a half of the loop run
    EXPECT_EQ(string.loop[0], 1.0f);
    EXPECT_EQ(string.loop[1], 0.5f);
    EXPECT_EQ(string.loop[2], 0.0f);
    EXPECT_EQ(string.loop[3], 0.5f);
    for (int i = 0; i < 10; i++) {
        float out = string.tick();
        // With E = 0 the elements either side of endA are the same one, so their sum is twice its
        // value. endA is read after the tick has moved it.
        EXPECT_EQ(out, 2.0f * *string.endA);
    }
}

TEST_F(StringFixture, TickNegatesBothEndsAndDampsOnlyTheLossyOne)
{
    patch.stringCutoff = 1.0f; // a = 0.5, b = 0
    patch.stringFilterMix = 0.0f;
    string.tune(pitchForLength(64));
    string.pluck(1.0f);
    float before33 = string.loop[33];

    // The first tick works on elements 0 and 32, the second on 1 and 33. Element 33 at endB only
    // changes sign, while element 1 at endA also goes through the lowpass.
    string.tick();
    string.tick();
    EXPECT_EQ(string.loop[0], 0.0f);
    EXPECT_EQ(string.loop[1], -0.0625f); // -0.125 through the lowpass: -0.125 * 0.5 + 0 * 0.5
    EXPECT_EQ(string.x1, -0.125f);
    EXPECT_EQ(string.y1, -0.0625f);
    EXPECT_EQ(string.loop[33], -before33);
    EXPECT_EQ(index(string.endA), 2);
    EXPECT_EQ(index(string.endB), 34);

    // The output is the sum of the elements E = 8 on either side of endA.
    EXPECT_EQ(string.tick(), string.loop[3 + 8] + string.loop[64 + 3 - 8]);
}

TEST_F(StringFixture, LosslessLoopRepeatsExactlyEveryLength)
{
    patch.stringFilterMix = 1.0f;
    for (int key : {69, 57, 33}) {
        VoiceStringHelper s(&patch);
        s.tune(keyPitch(key));
        s.pluck(0.8f);
        std::vector<float> out;
        // A filter mix of 1 leaves the lowpass out. In one loop length an element meets both ends
        // and is negated twice, which restores it exactly.
        for (int i = 0; i < 4 * s.length; i++)
            out.push_back(s.tick());
        bool sounding = false;
        for (int i = 0; i + s.length < static_cast<int>(out.size()); i++) {
            ASSERT_EQ(out[i], out[i + s.length]) << "key " << key << " sample " << i;
            sounding = sounding || out[i] != 0.0f;
        }
        // A silent string would pass the repetition check as well.
        EXPECT_TRUE(sounding);
    }
}

TEST_F(StringFixture, FullyDampedStringFallsSilentAfterOneTrip)
{
    patch.stringFilterMix = 0.0f;
    patch.stringCutoff = 0.0f;
    string.tune(keyPitch(57));
    string.pluck(1.0f);
    // One loop length takes each element past endA once, and at these settings that end writes 0.
    ticks(string.length);
    for (int i = 0; i < string.length; i++)
        ASSERT_EQ(string.loop[i], 0.0f) << i;
    for (float out : ticks(3 * string.length))
        ASSERT_EQ(out, 0.0f);
}

} // namespace
