#include "liborvex/oscillator.h"
#include "liborvex/random.h"
#include "liborvex/waveformlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Orvex;

namespace {

struct WaveCase {
    int code;
    double phase;
    float shape;
    float expected;
};

const WaveCase waveCases[] = {
    // Square: the shape sets the share of the high part.
    {2, 0.25, 0.0f, 1.0f},
    {2, 0.5, 0.0f, -1.0f},
    {2, 0.7, 0.5f, 1.0f}, // s = 0.75, w = 0.4667
    {2, 0.76, 0.5f, -1.0f},
    {2, 0.0, -1.0f, -1.0f}, // s = 0: the whole cycle lies in the second half
    // Rising saw.
    {3, 0.0, 0.0f, -1.0f},
    {3, 0.75, 0.0f, 0.5f},
    {3, 0.5, 1.0f, -0.5f}, // shape 1 rises only from -1 to 0
    {3, 0.0, -1.0f, 0.0f}, // shape -1 rises from 0 to +1
    {3, 0.5, 3.0f, -0.75f}, // s = 2, beyond the cycle: same formulas
    {3, 0.0, -3.0f, 0.5f},  // s = -1
    // Triangle.
    {4, 0.0, 0.0f, 1.0f},
    {4, 0.125, 0.0f, 0.5f},
    {4, 0.25, 0.0f, 0.0f},
    {4, 0.5, 0.0f, -1.0f},
    {4, 0.75, 0.0f, 0.0f},
    {4, 0.25, 1.0f, 0.5f}, // shape 1: w = 0.125
    // Three-level pulse on the raw phase.
    {6, 0.1, 0.0f, 1.0f},
    {6, 0.3, 0.0f, 0.0f},
    {6, 0.6, 0.0f, -1.0f},
    {6, 0.8, 0.0f, 0.0f},
    {6, 0.37, 0.5f, 1.0f}, // e = 0.375
    {6, 0.375, 0.5f, 0.0f},
    {6, 0.87, 0.5f, -1.0f},
    {6, 0.875, 0.5f, 0.0f},
    {6, 0.4, 1.0f, 1.0f}, // shape 1: a square
    {6, 0.9, 1.0f, -1.0f},
    {6, 0.0, -1.0f, 0.0f}, // shape -1: silence
    {6, 0.5, -1.0f, 0.0f},
    // Sine of the warped phase, the angle rounded to float before the sine.
    {1, 0.25, 0.0f, 1.0f},
    {1, 0.0, 0.0f, 0.0f},
    {1, 0.5, 0.0f, -0x1.777a5cp-24f}, // sin(3.1415927f)
    {1, 0.125, 0.0f, 0.70710677f},
    {1, 0.5, 1.0f, 1.0f}, // shape 1 squeezes the whole cycle into the first half: peak at p = 0.5
    // Silence.
    {0, 0.3, 0.0f, 0.0f},
    {7, 0.3, 0.0f, 0.0f},
    {-1, 0.3, 0.0f, 0.0f},
};

TEST(Waveform, GivesTheSampleOfEachCode)
{
    Random noise;
    for (const WaveCase& c : waveCases)
        EXPECT_EQ(waveform(c.phase, c.code, c.shape, noise), c.expected)
            << "code " << c.code << " phase " << c.phase << " shape " << c.shape;
}

TEST(Waveform, ApproachesTheEndOfTheSawWithoutReachingIt)
{
    Random noise;
    EXPECT_LT(waveform(0.999999, 3, 0.0f, noise), 1.0f);
    EXPECT_GT(waveform(0.999999, 3, 0.0f, noise), 0.9999f);
    EXPECT_LT(waveform(0.999999, 3, 1.0f, noise), 0.0f);
}

TEST(Waveform, OnlyNoiseAdvancesTheNoiseSequence)
{
    Random noise;
    for (int code : {0, 1, 2, 3, 4, 6, 7, -1, 100})
        waveform(0.3, code, 0.2f, noise);
    EXPECT_EQ(noise.state, 1);

    EXPECT_EQ(waveform(0.3, 5, 0.2f, noise), 0x1.069cp-17f);  // 16807 / 2^31
    EXPECT_EQ(waveform(0.9, 5, -0.7f, noise), 0x1.0d63bp-3f); // 282475249 / 2^31
    EXPECT_NEAR(waveform(0.0, 5, 0.0f, noise), 0.7556043f, 1e-7);
}

// At shape 0 the warp skips its division: the bits are those of the two formulas.
TEST(Oscillator, WarpAtShapeZeroIsThePhaseItself)
{
    const double phases[] = {0.0, -0.0, 0x1p-1074, 0x1p-30, 0.4999999999999999, 0.5, 0.75, 0.9999999999999999};
    for (float shape : {0.0f, -0.0f})
        for (double p : phases) {
            const double formula = 0.5f > p ? p / 0.5f * 0.5 : (p - 0.5f) / (1.0 - 0.5f) * 0.5 + 0.5;
            const double warped = warpedPhase(p, shape);
            EXPECT_EQ(0, std::memcmp(&warped, &formula, sizeof warped)) << "phase " << p;
        }
}

} // namespace

// The waveforms along a stage, two samples in lanes, give waveformOf's bits for every sample:
// phases across the cycle and at its edges, phases a wrap can leave outside it (1, a little
// below 0, NaN) next to ordinary ones, each shape's warp, shapes that move, and an odd number
// of samples.
template <int Code>
void expectLanesAgree(const std::vector<double>& phases, const std::vector<float>& shapes)
{
    std::vector<float> along(phases.size());
    Random noise;
    waveformsAlong<Code>(phases.data(), shapes.data(), along.data(), static_cast<int>(phases.size()), noise);
    for (size_t j = 0; j < phases.size(); j++) {
        const float expected = waveformOf<Code>(phases[j], shapes[j], noise);
        EXPECT_EQ(0, memcmp(&along[j], &expected, sizeof(float))) << "code " << Code << " shape " << shapes[j]
                                                                  << " phase " << phases[j] << ": " << along[j]
                                                                  << " vs " << expected;
    }
}

TEST(WaveformLanes, AgreeWithTheSampleBySampleWaveforms)
{
    std::vector<double> phases;
    for (int i = 0; i < 2001; i++)
        phases.push_back(i / 2001.0);
    const double edges[] = {0.0, 0.25, 0.5, 0.75, 0.9999999999, 1.0, -1e-20, 0.3,
                            std::numeric_limits<double>::quiet_NaN(), 0.6, 0.5, 0.49999999999};
    phases.insert(phases.end(), std::begin(edges), std::end(edges));
    phases.push_back(0.123); // an odd count: the last sample without a partner
    // Each shape for the whole stage, then shapes that move from sample to sample (a pair of
    // samples with the identity warp next to one without, NaN among them).
    std::vector<std::vector<float>> shapeSets;
    for (float shape : {0.0f, -1.0f, 1.0f, 0.3f, -0.6f, 0.9999f})
        shapeSets.emplace_back(phases.size(), shape);
    std::vector<float> moving(phases.size());
    for (size_t j = 0; j < phases.size(); j++)
        moving[j] = j % 3 == 0 ? 0.0f : static_cast<float>(std::sin(0.01 * static_cast<double>(j)));
    moving[7] = std::numeric_limits<float>::quiet_NaN();
    shapeSets.push_back(moving);
    for (const std::vector<float>& shapes : shapeSets) {
        expectLanesAgree<waveSine>(phases, shapes);
        expectLanesAgree<waveSquare>(phases, shapes);
        expectLanesAgree<waveSaw>(phases, shapes);
        expectLanesAgree<waveTriangle>(phases, shapes);
        expectLanesAgree<wavePulse>(phases, shapes);
    }
}
