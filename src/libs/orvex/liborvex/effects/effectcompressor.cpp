#include "liborvex/effects/effectcompressor.h"

#include "liborvex/math/floatbits.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

// One-pole coefficient of a time constant in milliseconds; 0 (instant) for T <= 0.
static float timeCoefficient(float milliseconds)
{
    if (!(milliseconds > 0))
        return 0;
    float exponent = -1000.0f / (milliseconds * 44100.0f);
    return fpow(2.7182817f, exponent);
}

EffectCompressor::EffectCompressor()
    : EffectBase(nodeCompressor, 1), threshold(0.5f), amount(0.5f), rmsTime(1.0f), attackTime(0.1f),
      releaseTime(300.0f), envelope(0), meanSquare(1e-25)
{
}

void EffectCompressor::process(int frameCount)
{
    const float* in = inputs[0]->output.data();
    float* out = output.data();
    float attack = timeCoefficient(attackTime);
    float release = timeCoefficient(releaseTime);
    double rms = timeCoefficient(rmsTime);
    // Nothing changes the parameters during a call (controllers act between the calls), so
    // they and the state are held in locals: the output block's stores cannot touch them.
    const float limit = threshold;
    const float reduction = amount;
    const float keepAttack = 1.0f - attack;
    const float keepRelease = 1.0f - release;
    double detector = meanSquare;
    float smoothed = envelope;

    auto gainOf = [&](float smoothedLevel) {
        return limit < smoothedLevel ? 1.0f - (smoothedLevel - limit) * reduction : 1.0f;
    };
    // The envelope's step toward a level; returns the sample's gain.
    auto envelopeStep = [&](float level) {
        // c and 1 - c chosen together: the envelope's chain from sample to sample is then the
        // comparison, the choice, one product and one sum.
        bool rising = smoothed < level;
        float c = rising ? attack : release;
        float keep = rising ? keepAttack : keepRelease;
        smoothed = keep * level + c * smoothed;
        return gainOf(smoothed);
    };
    // One sample through the detector and the envelope; returns its gain.
    auto step = [&](float x) {
        // Twice the square: a steady sine is detected at its peak amplitude. The 1e-25 keeps
        // the detector strictly positive in silence.
        double square = 2.0 * x * x + 1e-25;
        detector = (detector - square) * rms + square;
        return envelopeStep(detectedLevel(detector));
    };

    int j = 0;
    // Silence: for +0 the detector soon stands still, its level with it; from then on only
    // the envelope moves (toward that level, for seconds), and once it stands still too, every
    // sample is the same. A channel falls silent for whole blocks: this looks at the silence
    // a block starts with, every few samples while the detector settles.
    if (!plainPaths && frameCount > 0 && bitsOf(in[0]) == 0) {
        const float silence = 0.0f;
        const double silentSquare = 2.0 * silence * silence + 1e-25;
        constexpr int settleCheckInterval = 16;
        while (j < frameCount && bitsOf(in[j]) == 0) {
            if (bitsOf((detector - silentSquare) * rms + silentSquare) != bitsOf(detector)) {
                for (int end = j + settleCheckInterval; j < end && j < frameCount && bitsOf(in[j]) == 0; j++)
                    out[j] = in[j] * step(in[j]);
                continue;
            }
            const float level = detectedLevel(detector);
            for (; j < frameCount && bitsOf(in[j]) == 0; j++) {
                const float before = smoothed;
                out[j] = silence * envelopeStep(level);
                if (bitsOf(smoothed) == bitsOf(before)) {
                    const float settled = out[j];
                    for (j++; j < frameCount && bitsOf(in[j]) == 0; j++)
                        out[j] = settled;
                    break;
                }
            }
        }
    }
    // The envelope of the rest into the output block, then the gains four at a time: a branch
    // on the gain's comparison, which the envelope's chain decides, would cast away the
    // detector's work on the samples after it whenever it went the other way. (A node that
    // is its own input takes each sample's gain at once.)
    if (plainPaths || in == out) {
        for (; j < frameCount; j++) {
            float x = in[j];
            out[j] = x * step(x);
        }
    } else {
        const int gainsFrom = j;
        for (; j < frameCount; j++) {
            step(in[j]);
            out[j] = smoothed;
        }
        const __m128 limitLanes = _mm_set1_ps(limit);
        const __m128 reductionLanes = _mm_set1_ps(reduction);
        const __m128 one = _mm_set1_ps(1.0f);
        j = gainsFrom;
        for (; j + 4 <= frameCount; j += 4) {
            const __m128 e = _mm_loadu_ps(out + j);
            const __m128 above = _mm_cmplt_ps(limitLanes, e);
            const __m128 reduced = _mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(e, limitLanes), reductionLanes));
            const __m128 gain = _mm_or_ps(_mm_and_ps(above, reduced), _mm_andnot_ps(above, one));
            _mm_storeu_ps(out + j, _mm_mul_ps(_mm_loadu_ps(in + j), gain));
        }
        for (; j < frameCount; j++)
            out[j] = in[j] * gainOf(out[j]);
    }
    meanSquare = detector;
    envelope = smoothed;
}

void EffectCompressor::registerParameters(ParameterDestination* table)
{
    registerControllers(table, *this, description);
}

namespace {

const NodeField compressorFields[] = {
    {"threshold", offsetof(EffectCompressor, threshold)},   {"amount", offsetof(EffectCompressor, amount)},
    {"rmsTime", offsetof(EffectCompressor, rmsTime)},       {"attackTime", offsetof(EffectCompressor, attackTime)},
    {"releaseTime", offsetof(EffectCompressor, releaseTime)},
};

// The controllers are the five fields, in record order.
const NodeController compressorControllers[] = {
    {0, 0, 1, 0}, {1, 0, 1, 0}, {2, 0, 5, 0}, {3, 0, 100, 0}, {4, 0, 100, 0},
};

} // namespace

const NodeDescription EffectCompressor::description =
    describeEffect<EffectCompressor>(nodeCompressor, "compressor", "comp", compressorFields, compressorControllers);

ORVEX_END
