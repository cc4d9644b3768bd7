// The mini variant tunes the string with its own delay constant and rounds the loop length
// to the nearest whole sample instead of truncating.
#include "liborvex/policy.h"
#include "liborvex/voice/voicestringhelper.h"

#include <gtest/gtest.h>

using namespace Orvex;

namespace {

double keyPitch(int key) { return fpow(1.0594631f, static_cast<float>(key)) * 0.00014637986568754417; }

struct TuneCase {
    double pitch;
    int length;
};

TEST(MiniVoiceStringHelper, TuneRoundsTheLoopLengthToNearest)
{
    EXPECT_TRUE(isMini);
    const TuneCase cases[] = {
        {keyPitch(69), 62},  // quotient 62.33
        {keyPitch(57), 125}, // 124.67: the player variant gives 124
        {keyPitch(33), 499}, // 498.69: the player variant gives 498
        {674.0 / (64.6 * stringDelayConstant), 65},
        {674.0 / (64.4 * stringDelayConstant), 64},
        {674.0 / (674.4 * stringDelayConstant), 674},
        {674.0 / (3.6 * stringDelayConstant), 4},
        {674.0 / (4.6 * stringDelayConstant), 5},
        {1e-300, 674},
        {1.0, 4},
    };
    for (const TuneCase& c : cases) {
        Patch patch;
        VoiceStringHelper string(&patch);
        string.tune(c.pitch);
        EXPECT_EQ(string.length, c.length) << "pitch " << c.pitch;
        EXPECT_EQ(string.endB, string.loop + c.length / 2);
    }
}

} // namespace
