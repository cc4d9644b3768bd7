// The mini variant rounds float to int to nearest; the feedback delay must still take the
// whole samples of `delay` (floor, then + 1), not its nearest value.
#include "liborvex/effects/effectdistortion.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvex;

namespace {

TEST(MiniEffectDistortion, FeedbackDelayTakesTheWholeSamplesOfDelay)
{
    for (float delay : {2.7f, 2.5f, 3.0f, 22099.9f}) {
        EffectDistortion d;
        d.filterMix = 1.0f;
        d.outputLevel = 1.0f;
        d.threshold = 100.0f;
        d.feedback = 1.0f;
        d.delay = delay;
        int samples = static_cast<int>(delay) + 1;
        std::vector<float> input(samples + 2, 0.0f);
        input[0] = 0.25f;
        std::vector<float> out(input.size());
        d.distort(static_cast<int>(input.size()), input.data(), out.data());
        for (int i = 1; i < samples; i++)
            ASSERT_EQ(out[i], 0.0f) << "delay " << delay << " sample " << i;
        EXPECT_EQ(out[samples], 0.375f) << "delay " << delay;
    }
}

} // namespace
