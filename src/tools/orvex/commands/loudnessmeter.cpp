#include "commands/loudnessmeter.h"

#include <cmath>

namespace OrvexTool {

namespace {

constexpr double sampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr int stepLength = 4410; // 100 ms
constexpr int stepsPerBlock = 4; // 400 ms
constexpr double absoluteGate = -70.0; // LUFS
constexpr double relativeGate = -10.0; // LU below the loudness of the blocks above the absolute gate

// The analog prototype of the K-weighting: a high shelf (corner, gain in dB, quality, and the
// exponent of the gain at the band edge) and a high-pass (corner, quality). With these the
// sections at 48 kHz are the coefficients the measurement publishes, to 1e-15.
constexpr double shelfCorner = 1681.974450955533;
constexpr double shelfGain = 3.999843853973347;
constexpr double shelfQuality = 0.7071752369554196;
constexpr double shelfEdgeExponent = 0.4996667741545416;
constexpr double highPassCorner = 38.13547087602444;
constexpr double highPassQuality = 0.5003270373238773;

double blockLoudness(double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); }

} // namespace

Biquad kWeightingShelf(double rate)
{
    const double k = std::tan(pi * shelfCorner / rate);
    const double high = std::pow(10.0, shelfGain / 20.0);
    const double edge = std::pow(high, shelfEdgeExponent);
    const double a0 = 1.0 + k / shelfQuality + k * k;
    return {(high + edge * k / shelfQuality + k * k) / a0, 2.0 * (k * k - high) / a0,
            (high - edge * k / shelfQuality + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
            (1.0 - k / shelfQuality + k * k) / a0};
}

Biquad kWeightingHighPass(double rate)
{
    const double k = std::tan(pi * highPassCorner / rate);
    const double a0 = 1.0 + k / highPassQuality + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / highPassQuality + k * k) / a0};
}

LoudnessMeter::LoudnessMeter()
    : shelf{kWeightingShelf(sampleRate), kWeightingShelf(sampleRate)},
      highPass{kWeightingHighPass(sampleRate), kWeightingHighPass(sampleRate)}
{
}

void LoudnessMeter::add(const float* stereo, int frames)
{
    for (int i = 0; i < frames; ++i) {
        for (int side = 0; side < 2; ++side) {
            // A value that is not finite would hold the filters at NaN for good: it counts as silence.
            float x = stereo[2 * i + side];
            double y = highPass[side].process(shelf[side].process(std::isfinite(x) ? x : 0.0));
            stepSum += y * y;
        }
        if (++stepFrames == stepLength) {
            steps.push_back(stepSum);
            stepSum = 0;
            stepFrames = 0;
        }
    }
}

double LoudnessMeter::integrated() const
{
    std::vector<double> blocks; // mean squares of the blocks above the absolute gate
    for (size_t j = 0; j + stepsPerBlock <= steps.size(); ++j) {
        double sum = 0;
        for (int s = 0; s < stepsPerBlock; ++s)
            sum += steps[j + s];
        double meanSquare = sum / (stepLength * stepsPerBlock);
        if (meanSquare > 0 && blockLoudness(meanSquare) > absoluteGate)
            blocks.push_back(meanSquare);
    }
    if (blocks.empty())
        return -INFINITY;
    double all = 0;
    for (double block : blocks)
        all += block;
    const double gate = blockLoudness(all / blocks.size()) + relativeGate;
    double kept = 0;
    size_t count = 0;
    for (double block : blocks)
        if (blockLoudness(block) > gate) {
            kept += block;
            ++count;
        }
    return blockLoudness(kept / count);
}

} // namespace OrvexTool
