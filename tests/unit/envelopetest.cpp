#include "liborvex/voice/envelope.h"
#include "liborvex/math/floatbits.h"
#include "liborvex/math/lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Orvex;

namespace {

struct Step {
    bool gate;
    float level;
    int stage;
    bool finished;
};

// Steps that are exact in binary, so every level is exact.
TEST(Envelope, RunsAttackDecaySustainAndReleaseOnePerUpdate)
{
    const float parameters[4] = {0.25f, 0.125f, 0.5f, 0.25f};
    Envelope envelope(parameters);
    EXPECT_EQ(envelope.stage, EnvelopeStage::Attack);
    EXPECT_EQ(envelope.level, 0.0f);

    const Step steps[] = {
        {true, 0.25f, 0, false},  {true, 0.5f, 0, false},   {true, 0.75f, 0, false}, {true, 1.0f, 1, false},
        {true, 0.875f, 1, false}, {true, 0.75f, 1, false},  {true, 0.625f, 1, false}, {true, 0.5f, 2, false},
        {true, 0.5f, 2, false},   {false, 0.5f, 3, false},  {false, 0.25f, 3, false}, {false, 0.0f, 3, false},
        {false, 0.0f, 3, true},   {false, 0.0f, 3, true},
    };
    int i = 0;
    for (const Step& step : steps) {
        envelope.update(step.gate);
        EXPECT_EQ(envelope.level, step.level) << "update " << i;
        EXPECT_EQ(envelope.stage, step.stage) << "update " << i;
        EXPECT_EQ(envelope.finished, step.finished) << "update " << i;
        i++;
    }
}

// A run of m updates ends where m single updates end and records each level on the way:
// through every stage and its end, with the gate falling between runs, a finished release,
// a step that never reaches its end, and levels that are not exact.
TEST(Envelope, RunGivesTheLevelsOfSingleUpdates)
{
    const float parameterSets[][4] = {
        {0.0011f, 0.0007f, 0.37f, 0.0013f},
        {0.3f, 0.2f, 0.9f, 0.6f},
        {0.0f, 0.1f, 0.5f, 0.0f},
        {2.0f, 3.0f, -0.5f, 1.0f},
    };
    const int runs[] = {1, 700, 3, 1000, 128, 2000};
    for (const auto& parameters : parameterSets) {
        Envelope single(parameters), run(parameters);
        for (int r = 0; r < 6; r++) {
            const bool gate = r < 4;
            const int m = runs[r];
            std::vector<float> levels(m);
            run.run(gate, levels.data(), m);
            for (int j = 0; j < m; j++) {
                single.update(gate);
                ASSERT_EQ(levels[j], single.level) << "run " << r << " step " << j;
            }
            EXPECT_EQ(run.level, single.level);
            EXPECT_EQ(run.stage, single.stage);
            EXPECT_EQ(run.finished, single.finished);
        }
    }
}

// Side by side, each envelope keeps its own stage, gate and steps: in one register (four and
// three at once), and in four whose chains interleave (sixteen, and nine), the gates falling
// at different runs, some still (sustain, finished: they leave the lanes) while others move;
// in SSE2 registers (forced) and in AVX2 registers of eight where the processor has them
// (sixteen, twelve, nine, eight and five in one or two); each stage along the run by one sum a
// sample up to the sample at which a lane's stage ends, and with a NaN step by every rule.
TEST(Envelope, SideBySideGivesTheLevelsOfSingleUpdates)
{
    const WideLanePath detected = wideLanePath();
    std::vector<WideLanePath> paths = {WideLanePath::Sse2};
    if (detected == WideLanePath::Avx2)
        paths.push_back(WideLanePath::Avx2);
    const float parameterSets[5][4] = {
        {0.0011f, 0.0007f, 0.37f, 0.0013f},
        {0.3f, 0.2f, 0.9f, 0.6f},
        {0.0f, 0.1f, 0.5f, 0.0f},
        {2.0f, 3.0f, -0.5f, 1.0f},
        {0.3f, NAN, 0.37f, 0.0013f}, // a NaN step: the lanes take every stage's rule at every sample
    };
    const int runs[] = {1, 700, 3, 128, 1000, 128, 2, 128};
    struct Scratch {
        alignas(16) WideLanes lanes;
    };
    const auto scratch = std::make_unique<Scratch>();
    for (const WideLanePath path : paths) {
        for (int count : {4, 3, 16, 9, 12, 8, 5}) {
            std::vector<Envelope> together, single;
            for (int v = 0; v < count; v++) {
                together.emplace_back(parameterSets[v % 5]);
                single.emplace_back(parameterSets[v % 5]);
            }
            for (int r = 0; r < 8; r++) {
                const int m = runs[r] > 128 ? 128 : runs[r];
                Envelope* envelopes[wideLaneCount];
                bool gates[wideLaneCount];
                std::vector<std::vector<float>> levels(count, std::vector<float>(m));
                float* rows[wideLaneCount];
                for (int v = 0; v < count; v++) {
                    envelopes[v] = &together[v];
                    gates[v] = r < 2 + 2 * (v % 4) + v / 4;
                    rows[v] = levels[v].data();
                }
                forceWideLanePath(path);
                Envelope::runSideBySide(envelopes, gates, rows, count, m, scratch->lanes);
                forceWideLanePath(detected);
                for (int v = 0; v < count; v++) {
                    for (int j = 0; j < m; j++) {
                        single[v].update(gates[v]);
                        ASSERT_EQ(bitsOf(levels[v][j]), bitsOf(single[v].level))
                            << (path == WideLanePath::Avx2 ? "AVX2" : "SSE2") << ", " << count << " envelopes, lane " << v
                            << " run " << r << " step " << j;
                    }
                    EXPECT_EQ(bitsOf(together[v].level), bitsOf(single[v].level));
                    EXPECT_EQ(together[v].stage, single[v].stage);
                    EXPECT_EQ(together[v].finished, single[v].finished);
                }
            }
        }
    }
}

TEST(Envelope, ReleaseIgnoresTheGateAndStartsFromTheLevelReached)
{
    const float parameters[4] = {0.1f, 0.125f, 0.5f, 0.25f};
    Envelope envelope(parameters);
    for (int i = 0; i < 4; i++)
        envelope.update(true);
    const float reached = envelope.level; // about 0.4, mid-attack
    EXPECT_NEAR(reached, 0.4f, 1e-6f);
    envelope.update(false);
    EXPECT_EQ(envelope.stage, EnvelopeStage::Release);
    EXPECT_EQ(envelope.level, reached);
    envelope.update(true); // the gate coming back does not restart the attack
    EXPECT_EQ(envelope.level, reached - 0.25f);
    EXPECT_EQ(envelope.stage, EnvelopeStage::Release);
}

TEST(Envelope, ReadsItsParametersLiveButSustainHoldsTheLevelReached)
{
    float parameters[4] = {0.5f, 0.25f, 0.5f, 0.25f};
    Envelope envelope(parameters);
    envelope.update(true);
    parameters[0] = 0.25f;
    envelope.update(true);
    EXPECT_EQ(envelope.level, 0.75f);
    parameters[2] = 0.75f; // read while decaying: the decay stops at the new level
    envelope.update(true);
    envelope.update(true);
    EXPECT_EQ(envelope.level, 0.75f);
    EXPECT_EQ(envelope.stage, EnvelopeStage::Sustain);
    parameters[2] = 0.25f; // sustaining: the level stays
    envelope.update(true);
    EXPECT_EQ(envelope.level, 0.75f);
}

TEST(Envelope, LegatoStartHoldsTheSustainLevel)
{
    const float parameters[4] = {0.25f, 0.125f, 0.625f, 0.25f};
    Envelope envelope(parameters);
    envelope.startLegato(0.625f);
    envelope.update(true);
    EXPECT_EQ(envelope.stage, EnvelopeStage::Sustain);
    EXPECT_EQ(envelope.level, 0.625f);
}

} // namespace
