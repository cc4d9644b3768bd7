#pragma once
// Integrated loudness of a stereo programme at 44,100 Hz, in LUFS, as broadcasters measure
// it (ITU-R BS.1770): each side K-weighted (a high shelf of about +4 dB above 1.5 kHz, then
// a high-pass near 38 Hz), its mean square taken over blocks of 400 ms that start every
// 100 ms, the block loudness -0.691 + 10 log10(left + right), and the integrated loudness
// that of the blocks above -70 LUFS that are also at most 10 LU below the loudness of all
// blocks above -70 LUFS.
#include <vector>

namespace OrvexTool {

// One second-order section in direct form II transposed, in double precision.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double process(double x)
    {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting's two sections designed for a sample rate (the bilinear transform of
// their analog prototype; at 48 kHz they are the published coefficients).
Biquad kWeightingShelf(double sampleRate);
Biquad kWeightingHighPass(double sampleRate);

class LoudnessMeter {
public:
    LoudnessMeter();
    // Interleaved stereo frames, in order; a value that is not finite counts as 0.
    void add(const float* stereo, int frames);
    // -infinity when no block passes the gates: a programme shorter than 400 ms, or silence.
    double integrated() const;

private:
    Biquad shelf[2];
    Biquad highPass[2];
    double stepSum = 0; // both sides' weighted squares over the current 100 ms
    int stepFrames = 0;
    std::vector<double> steps; // those sums of every complete 100 ms
};

} // namespace OrvexTool
