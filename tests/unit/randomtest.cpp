/*
 * Pins the exact states and values of the random sequence and shows that an EngineSequences holds
 * three sequences which advance separately. Equality is exact, so a change to the step or to its
 * scaling shows at once.
 */
#include "liborvex/random.h"

#include <gtest/gtest.h>

using namespace Orvex;

namespace {

// The first states of a sequence, including the first wrap past 2^31, and the values drawn.
struct Draw {
    int32_t state;
    float value;
    float unipolar;
};
// value is state / 2^31, and unipolar is value / 2 + 0.5: the fourth state is negative, giving
// about -0.5587 and 0.2207.
const Draw firstDraws[] = {
    {16807, 0x1.069cp-17f, 0x1.000084p-1f}, // 7.826e-6; unipolar 0.5000039
    {282475249, 0x1.0d63bp-3f, 0x1.21ac76p-1f},
    {1622647863, 0x1.82de9p-1f, 0x1.c16f48p-1f},
    {-1199696159, -0x1.1e07a4p-1f, 0x1.c3f0b8p-3f},
    {1578110407, 0x1.784038p-1f, 0x1.bc201cp-1f},
};

TEST(Random, StepsMultiplyBy16807WithWrapAround)
{
    Random random;
    for (const Draw& draw : firstDraws) {
        EXPECT_EQ(random.next(), draw.value);
        EXPECT_EQ(random.state, draw.state);
    }
    Random unipolar;
    for (const Draw& draw : firstDraws)
        EXPECT_EQ(unipolar.nextUnipolar(), draw.unipolar);
}

TEST(Random, EngineSequencesAreIndependentAndStartAtTheStart)
{
    EngineSequences sequences;
    sequences.noise.next();
    sequences.noise.next();
    sequences.lfo.next();
    EXPECT_EQ(sequences.voice.nextUnipolar(), firstDraws[0].unipolar);
    EXPECT_EQ(sequences.lfo.next(), firstDraws[1].value);
    // noise was drawn twice above, so this is its third value.
    EXPECT_EQ(sequences.noise.next(), firstDraws[2].value);

    const EngineSequences fresh;
    EXPECT_EQ(fresh.lfo.state, 1);
    EXPECT_EQ(fresh.voice.state, 1);
    EXPECT_EQ(fresh.noise.state, 1);
    EXPECT_EQ(fresh.voiceSerial, 0u);
}

} // namespace
