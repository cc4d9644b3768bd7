// The voice under the mini variant's numbers: x87 power and sine, the string loop rounded to
// the nearest sample, and a filter resonance of 0, whose input gain needs the power of 0.
#include "unit/voicefixture.h"

#include "liborvex/voice/voicefilter.h"

#include <cmath>
#include <vector>

using namespace VoiceTesting;

namespace {

using MiniVoiceTest = VoiceFixture;

TEST_F(MiniVoiceTest, StepsAndStringLoopsFollowTheX87PowerAndRoundToNearest)
{
    EXPECT_TRUE(isMini);
    struct Case {
        int key;
        double increment;
        int stringLength;
    };
    // The loop quotients are 62.33, 124.67 and 498.69: the player variant gives 62, 124, 498.
    const Case cases[] = {
        {69, 0x1.ae8a54p+5 * (0.014637986568754417 / 100.0), 62},
        {57, 0x1.ae8a44p+4 * (0.014637986568754417 / 100.0), 125},
        {33, 0x1.ae8a24p+2 * (0.014637986568754417 / 100.0), 499},
    };
    for (const Case& c : cases) {
        auto voice = makeVoice(c.key);
        EXPECT_EQ(voice->increment[0], c.increment) << "key " << c.key;
        EXPECT_EQ(voice->string.length, c.stringLength) << "key " << c.key;
    }
}

TEST_F(MiniVoiceTest, ResonanceZeroGivesTheInputGainOfACosineOfZero)
{
    EXPECT_EQ(filterInputGain(0.0f), 0x1.0146dep+0f); // sqrt(1 + 0.01f), about 1.005

    patch.filterMode = 1;
    patch.filter1Resonance = 0.0f;
    auto voice = makeVoice(60);
    std::vector<float> out(64, 0.0f);
    voice->render(out.data(), 64, 0);
    for (int i = 0; i < 64; i++)
        ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
    EXPECT_NE(out[63], 0.0f);
}

TEST_F(MiniVoiceTest, SineTakesTheX87SineOfTheRoundedAngle)
{
    patch.osc1Waveform = 1;
    auto voice = makeVoice(60);
    const double phase = voice->phase[0];
    std::vector<float> out(1, 0.0f);
    voice->render(out.data(), 1, 0);
    const float angle = static_cast<float>(phase) * 6.2831854820251465f;
    EXPECT_EQ(voice->oscOutput[0], static_cast<float>(sinl(static_cast<long double>(angle))));
    EXPECT_EQ(out[0], 0.2f * voice->oscOutput[0]);
}

} // namespace
