// The mini variant floors by truncation, so an LFO running backwards keeps a negative phase
// in (-1, 0] where the player variant wraps it into [0, 1).
#include "liborvex/lfo.h"

#include "liborvex/random.h"

#include <gtest/gtest.h>

using namespace Orvex;

namespace {

TEST(MiniLfo, NegativeRateKeepsTheTruncatedPhaseBelowZero)
{
    Random sequence;
    Lfo lfo;
    lfo.start(sequence);
    lfo.waveform = 3; // falling saw, 1 - 2p
    lfo.rate = -0.25f;
    lfo.generate(5);
    const float phases[5] = {-0.25f, -0.5f, -0.75f, 0.0f, -0.25f};
    const float values[5] = {1.5f, 2.0f, 2.5f, 1.0f, 1.5f};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(lfo.buffer[i], values[i]) << "sample " << i;
    EXPECT_EQ(lfo.phase, phases[4]);
}

} // namespace
