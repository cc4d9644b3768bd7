#include "liborvex/voice/lfo.h"

#include "liborvex/math/random.h"
#include "liborvex/policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace Orvex;

namespace {

// The k-th value (k from 1) of a random sequence that starts at state 1.
float randomValue(int k)
{
    // The product wraps modulo 2^32 and is then read as signed, so dividing by 2^31 gives a value
    // from -1 up to but not including 1. For k = 1 the state is 16807, which gives about
    // 0.0000078.
    uint32_t state = 1;
    for (int i = 0; i < k; i++)
        state *= 16807u;
    return static_cast<float>(static_cast<int32_t>(state) / 2147483648.0);
}

class LfoTest : public ::testing::Test {
protected:
    void SetUp() override { lfoRandom = Random(); }
    // Started from lfoRandom, as a channel starts its LFOs from the engine's sequence.
    void start(Lfo& lfo) { lfo.start(lfoRandom); }
    void start(Lfo* lfos)
    {
        start(lfos[0]);
        start(lfos[1]);
    }

    Random lfoRandom;
};

TEST_F(LfoTest, StartTakesTheNextValueOfTheLfoSequence)
{
    Lfo first;
    Lfo second;
    EXPECT_EQ(first.value, 0.0f);
    start(first);
    start(second);
    EXPECT_EQ(first.value, randomValue(1));
    EXPECT_EQ(second.value, randomValue(2));
    EXPECT_EQ(first.phase, 0.0f);
    EXPECT_FALSE(first.half);
}

// Eight expected samples for one waveform number and phase step. Numbers 7 and -1 expect the same
// row as 0: a number without a shape of its own falls back to the parabola.
struct WaveformCase {
    int waveform;
    float rate;
    float expected[8];
};

// Rates that are exact in binary, so every phase and value is exact.
const WaveformCase waveformCases[] = {
    {3, 0.25f, {0.5f, 0.0f, -0.5f, 1.0f, 0.5f, 0.0f, -0.5f, 1.0f}},
    {1, 0.25f, {1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f}},
    {2, 0.125f, {1.0f, 0.0f, 0.0f, -1.0f, -1.0f, 0.0f, 0.0f, 1.0f}},
    {4, 0.125f, {0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f}},
    {0, 0.25f, {-0.25f, 0.0f, 0.25f, 0.0f, -0.25f, 0.0f, 0.25f, 0.0f}},
    {7, 0.25f, {-0.25f, 0.0f, 0.25f, 0.0f, -0.25f, 0.0f, 0.25f, 0.0f}},
    {-1, 0.25f, {-0.25f, 0.0f, 0.25f, 0.0f, -0.25f, 0.0f, 0.25f, 0.0f}},
};

TEST_F(LfoTest, PeriodicWaveformsFollowThePhaseAfterItsStep)
{
    for (const WaveformCase& c : waveformCases) {
        Lfo lfo;
        start(lfo);
        lfo.waveform = c.waveform;
        lfo.rate = c.rate;
        lfo.generate(8);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(lfo.buffer[i], c.expected[i]) << "waveform " << c.waveform << " sample " << i;
    }
}

TEST_F(LfoTest, ParabolaStaysWithinAQuarter)
{
    Lfo lfo;
    start(lfo);
    lfo.rate = 0.00731f;
    lfo.generate(lfoBufferLength);
    for (int i = 0; i < lfoBufferLength; i++) {
        ASSERT_GE(lfo.buffer[i], -0.25f);
        ASSERT_LE(lfo.buffer[i], 0.25f);
    }
}

TEST_F(LfoTest, SampleAndHoldDrawsAtTheFirstSampleOfEachHalfCycle)
{
    Lfo lfo;
    start(lfo); // draw 1
    lfo.waveform = 5;
    lfo.rate = 0.125f;
    lfo.generate(8); // phases 0.125 .. 0.875, 0
    const float expected[8] = {randomValue(2), randomValue(2), randomValue(2), randomValue(3),
                               randomValue(3), randomValue(3), randomValue(3), randomValue(4)};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(lfo.buffer[i], expected[i]) << "sample " << i;
    EXPECT_EQ(lfo.target, randomValue(4));
}

TEST_F(LfoTest, SmoothRandomMovesLinearlyTowardEachTargetOverHalfAPeriod)
{
    Lfo lfo;
    start(lfo);
    lfo.waveform = 6;
    lfo.rate = 0.125f; // half period 4 samples
    const float start = lfo.value;
    lfo.generate(3);
    const float slope = (randomValue(2) - start) / 4.0f;
    float value = start;
    for (int i = 0; i < 3; i++) {
        value = value + slope;
        EXPECT_EQ(lfo.buffer[i], value) << "sample " << i;
    }
    lfo.generate(1); // phase 0.5: the next target, starting from the value reached
    EXPECT_EQ(lfo.target, randomValue(3));
    EXPECT_EQ(lfo.buffer[0], value + (randomValue(3) - value) / 4.0f);
}

TEST_F(LfoTest, RateZeroStandsStill)
{
    for (int waveform : {3, 6}) {
        Lfo lfo;
        start(lfo);
        lfo.waveform = waveform;
        lfo.rate = 0.0f;
        lfo.generate(4);
        for (int i = 1; i < 4; i++)
            EXPECT_EQ(lfo.buffer[i], lfo.buffer[0]) << "waveform " << waveform;
        EXPECT_EQ(lfo.phase, 0.0f);
    }
}

TEST_F(LfoTest, PhaseCarriesOverFromOneCallToTheNext)
{
    Lfo whole;
    Lfo split;
    whole.waveform = split.waveform = 4;
    whole.rate = split.rate = 0.0123f;
    whole.generate(100);
    float expected[100];
    for (int i = 0; i < 100; i++)
        expected[i] = whole.buffer[i];
    split.generate(37);
    for (int i = 0; i < 37; i++)
        EXPECT_EQ(split.buffer[i], expected[i]);
    // Each call fills the buffer from index 0 again, so sample 0 of this call is sample 37 of the
    // unbroken run.
    split.generate(63);
    for (int i = 0; i < 63; i++)
        EXPECT_EQ(split.buffer[i], expected[37 + i]);
}

// The rules one sample at a time: the phase steps and wraps, the waveform is taken of it, the
// random ones draw at the first sample of each half cycle.
struct PlainLfo {
    float phase;
    float value;
    float target = 0.0f;
    float slope = 0.0f;
    bool half = false;
    Random sequence{};

    float shape(int waveform, float p) const
    {
        switch (waveform) {
        case 1:
            return p < 0.5f ? 1.0f : -1.0f;
        case 2:
            return p < 0.25f ? 1.0f : p < 0.5f ? 0.0f : p < 0.75f ? -1.0f : 0.0f;
        case 3:
            return 1.0f - 2.0f * p;
        case 4:
            return p < 0.5f ? 1.0f - 4.0f * p : 4.0f * (p - 0.5f) - 1.0f;
        default: {
            const float t = 2.0f * p - 1.0f;
            return t * (1.0f - std::fabs(t));
        }
        }
    }
    float step(int waveform, float rate)
    {
        phase = wrapPhase(phase + rate);
        if (!Lfo::drawsRandom(waveform))
            return value = shape(waveform, phase);
        if ((!half && phase < 0.5f) || (half && phase >= 0.5f)) {
            half = !half;
            target = sequence.next();
            slope = (target - value) / (0.5f / rate);
        }
        return value = waveform == 6 ? value + slope : target;
    }
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs of phase steps go in lanes or jump; the rest steps one by one. Against the rules sample
// by sample, every waveform, generated and only advanced, in calls of lengths that are not
// multiples of four: rates of the piece, rates that sit halfway between two points of a
// binade's grid (the rounding alternates), rates too small to move the phase, and rates that
// are negative, 0, subnormal, beyond 1, infinite or NaN; phases at binade edges, near 1, tiny.
TEST_F(LfoTest, PhaseRunsAgreeWithStepsOneByOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float rates[] = {8.39e-06f, 0.00012f, 2.95e-06f, 0.0137f, std::ldexp(2.5f, -24), std::ldexp(3.5f, -25),
                           std::ldexp(1.5f, -24), 1e-9f, 0.25f, 0.4999999f, 1.0f, 1.75f, -0.0137f, 0.0f, 1e-45f,
                           1e30f, inf, nan};
    const float phases[] = {0.0f,        0.5f,  0.50000006f, 0.49999997f,          0.99999994f,
                            0.25f,       0.25000003f, std::ldexp(1.0f, -70), 0.3f};
    const int calls[] = {8820, 7, 1, 13, 0, 4410};
    for (float rate : rates)
        for (float startPhase : phases)
            for (int waveform = 0; waveform <= 7; waveform++)
                for (bool store : {true, false}) {
                    PlainLfo plain;
                    plain.phase = startPhase;
                    plain.value = 0.25f;
                    Lfo lfo;
                    Random sequence;
                    lfo.start(sequence);
                    plain.sequence = sequence;
                    lfo.phase = startPhase;
                    lfo.value = plain.value;
                    lfo.waveform = waveform;
                    lfo.rate = rate;
                    int sample = 0;
                    for (int n : calls) {
                        store ? lfo.generate(n) : lfo.advance(n);
                        for (int i = 0; i < n; i++) {
                            const float expected = plain.step(waveform, rate);
                            if (store) {
                                ASSERT_TRUE(sameBits(lfo.buffer[i], expected))
                                    << "rate " << rate << " phase " << startPhase << " waveform " << waveform
                                    << " sample " << sample + i << ": " << lfo.buffer[i] << " instead of " << expected;
                            }
                        }
                        sample += n;
                        ASSERT_TRUE(sameBits(lfo.phase, plain.phase) && sameBits(lfo.value, plain.value))
                            << "rate " << rate << " phase " << startPhase << " waveform " << waveform << " store "
                            << store << " after " << sample;
                        ASSERT_EQ(lfo.half, plain.half);
                        ASSERT_EQ(sequence.state, plain.sequence.state);
                    }
                }
}

// An LFO that nobody reads only advances: every waveform, random ones included, ends with
// the phase, value, half cycle, target, slope and random draws of one that generates, over
// calls of several lengths (0 among them).
TEST_F(LfoTest, AdvanceEndsWhereGenerateEnds)
{
    struct State {
        float phase, value, target, slope;
        bool half;
        int32_t draws;
    };
    const int calls[] = {100, 0, 1, 333, 8820};
    auto run = [&](int waveform, bool generate) {
        lfoRandom = Random();
        Lfo lfo;
        start(lfo);
        lfo.waveform = waveform;
        lfo.rate = 0.0137f;
        std::vector<State> states;
        for (int n : calls) {
            if (generate)
                lfo.generate(n);
            else
                lfo.advance(n);
            states.push_back({lfo.phase, lfo.value, lfo.target, lfo.slope, lfo.half, lfoRandom.state});
        }
        return states;
    };
    for (int waveform = 0; waveform <= 7; waveform++) {
        const std::vector<State> generated = run(waveform, true);
        const std::vector<State> advanced = run(waveform, false);
        for (size_t c = 0; c < generated.size(); c++) {
            EXPECT_EQ(generated[c].phase, advanced[c].phase) << waveform << " " << c;
            EXPECT_EQ(generated[c].value, advanced[c].value) << waveform << " " << c;
            EXPECT_EQ(generated[c].target, advanced[c].target) << waveform << " " << c;
            EXPECT_EQ(generated[c].slope, advanced[c].slope) << waveform << " " << c;
            EXPECT_EQ(generated[c].half, advanced[c].half) << waveform << " " << c;
            EXPECT_EQ(generated[c].draws, advanced[c].draws) << waveform << " " << c;
        }
    }
}

// A channel's two LFOs stepped together end as when each runs alone after the other: every
// pair of waveforms (a random one makes them run in turn), each generated or only advanced,
// values, phases and the draws of the LFO sequence.
TEST_F(LfoTest, BothTogetherAgreeWithOneAfterTheOther)
{
    const int calls[] = {100, 1, 333, 8820};
    auto run = [&](int waveformA, int waveformB, bool storeA, bool storeB, bool together) {
        lfoRandom = Random();
        Lfo lfos[2];
        start(lfos);
        lfos[0].waveform = waveformA;
        lfos[0].rate = 0.0137f;
        lfos[1].waveform = waveformB;
        lfos[1].rate = 0.00291f;
        const bool store[2] = {storeA, storeB};
        std::vector<float> seen;
        for (int n : calls) {
            if (together) {
                Lfo::runBoth(lfos, store, n);
            } else {
                for (int k = 0; k < 2; k++)
                    store[k] ? lfos[k].generate(n) : lfos[k].advance(n);
            }
            for (int k = 0; k < 2; k++) {
                seen.push_back(lfos[k].phase);
                seen.push_back(lfos[k].value);
                if (store[k])
                    seen.insert(seen.end(), lfos[k].buffer, lfos[k].buffer + n);
            }
            seen.push_back(static_cast<float>(lfoRandom.state));
        }
        return seen;
    };
    for (int a = 0; a <= 6; a++)
        for (int b = 0; b <= 6; b++)
            for (int stores = 0; stores < 4; stores++) {
                const bool storeA = (stores & 1) != 0, storeB = (stores & 2) != 0;
                EXPECT_EQ(run(a, b, storeA, storeB, true), run(a, b, storeA, storeB, false))
                    << "waveforms " << a << " " << b << " stores " << stores;
            }
}

} // namespace
