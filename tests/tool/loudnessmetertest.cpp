// The loudness of orvex render --normalize: the K-weighting against the coefficients the
// measurement publishes for 48 kHz, a full-scale sine's known figure, and both gates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "commands/loudnessmeter.h"

using namespace OrvexTool;

namespace {

// Seconds of a sine of `frequency` with peak `left` and `right` on the two sides.
std::vector<float> sine(double seconds, double frequency, double left, double right)
{
    std::vector<float> stereo;
    for (long i = 0; i < std::lround(seconds * 44100); ++i) {
        double x = std::sin(2 * M_PI * frequency * static_cast<double>(i) / 44100.0);
        stereo.push_back(static_cast<float>(left * x));
        stereo.push_back(static_cast<float>(right * x));
    }
    return stereo;
}

double loudness(const std::vector<std::vector<float>>& parts)
{
    LoudnessMeter meter;
    for (const std::vector<float>& part : parts)
        meter.add(part.data(), static_cast<int>(part.size() / 2));
    return meter.integrated();
}

TEST(LoudnessMeter, KWeightingAt48kHzIsThePublishedFilter)
{
    Biquad shelf = kWeightingShelf(48000);
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-12);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-12);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-12);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-12);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-12);
    Biquad highPass = kWeightingHighPass(48000);
    EXPECT_EQ(highPass.b0, 1.0);
    EXPECT_EQ(highPass.b1, -2.0);
    EXPECT_EQ(highPass.b2, 1.0);
    EXPECT_NEAR(highPass.a1, -1.99004745483398, 1e-12);
    EXPECT_NEAR(highPass.a2, 0.99007225036621, 1e-12);
}

TEST(LoudnessMeter, AFullScaleSineOfOneKilohertz)
{
    // On one side -3.01 LUFS, as the measurement states; on both, twice the power.
    EXPECT_NEAR(loudness({sine(10, 1000, 1, 0)}), -3.01, 0.01);
    EXPECT_NEAR(loudness({sine(10, 1000, 1, 1)}), 0.0, 0.01);
    // Half the amplitude is 6.02 dB less; a 100 Hz sine is weighted down a little.
    EXPECT_NEAR(loudness({sine(10, 1000, 0.5, 0.5)}), -6.02, 0.01);
    EXPECT_LT(loudness({sine(10, 100, 1, 1)}), -0.1);
}

TEST(LoudnessMeter, GatesSilenceAndQuietPassages)
{
    const double loud = loudness({sine(10, 1000, 0.5, 0.5)});
    // Silence lies below the absolute gate, a passage 30 dB down below the relative one: only
    // the three blocks that straddle the change (at 3/4, 1/2 and 1/4 of the power) count
    // beside the loud ones, 10 log10(98.5 / 100) = -0.066 dB.
    const double paused = loudness({sine(10, 1000, 0.5, 0.5), sine(10, 1000, 0, 0)});
    EXPECT_NEAR(paused, loud - 0.066, 0.002);
    EXPECT_NEAR(loudness({sine(10, 1000, 0.5, 0.5), sine(10, 1000, 0.0158, 0.0158)}), paused, 0.001);
    // A passage 6 dB down is measured with the rest.
    double mixed = loudness({sine(10, 1000, 0.5, 0.5), sine(10, 1000, 0.25, 0.25)});
    // The mean of the two passages' powers, 0.25 and 0.0625 times the weighting's gain at
    // 1 kHz (1.175): -0.691 + 10 log10(0.156 x 1.175).
    EXPECT_NEAR(mixed, -8.05, 0.05);
    // Shorter than one 400 ms block, or silent: nothing to measure.
    EXPECT_EQ(loudness({sine(0.39, 1000, 1, 1)}), -INFINITY);
    EXPECT_EQ(loudness({sine(5, 1000, 0, 0)}), -INFINITY);
    // A value that is not finite counts as silence instead of poisoning the filters.
    std::vector<float> broken = sine(10, 1000, 0.5, 0.5);
    broken[1000] = NAN;
    EXPECT_NEAR(loudness({broken}), loud, 0.001);
}

} // namespace
