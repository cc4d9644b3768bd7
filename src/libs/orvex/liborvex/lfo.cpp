#include "liborvex/lfo.h"

#include "liborvex/policy.h"
#include "liborvex/random.h"

ORVEX_BEGIN

Lfo::Lfo() : Lfo(new float[lfoBufferLength]()) { ownsBuffer = true; }

Lfo::Lfo(float* sharedBuffer)
    : rate(0.0f), waveform(0), phase(0.0f), half(false), target(0.0f), slope(0.0f), value(lfoRandom.next()),
      buffer(sharedBuffer), ownsBuffer(false)
{
}

Lfo::~Lfo()
{
    if (ownsBuffer)
        delete[] buffer;
}

// n steps of a waveform that is a function of the phase alone. The waveform is chosen once
// per call; phase and value live in locals so the buffer writes do not reload them.
template <bool Store, typename Shape>
void Lfo::generateShape(int n, Shape shape)
{
    float p = phase;
    float v = value;
    const float r = rate;
    for (int i = 0; i < n; i++) {
        p = wrapPhase(p + r);
        if (Store) {
            v = shape(p);
            buffer[i] = v;
        }
    }
    if (!Store && n > 0)
        v = shape(p);
    phase = p;
    value = v;
}

void Lfo::generateRandom(int n, bool smooth)
{
    // A rate of 0 makes this infinite and the smooth random slope 0: the LFO stands still.
    const float halfPeriod = 0.5f / rate;
    for (int i = 0; i < n; i++) {
        phase = wrapPhase(phase + rate);
        const float p = phase;
        // A new target at the first sample of each half cycle.
        if ((!half && p < 0.5f) || (half && p >= 0.5f)) {
            half = !half;
            target = lfoRandom.next();
            slope = (target - value) / halfPeriod;
        }
        value = smooth ? value + slope : target;
        buffer[i] = value;
    }
}

template <bool Store>
void Lfo::run(int n)
{
    switch (waveform) {
    case 1:
        generateShape<Store>(n, [](float p) { return p < 0.5f ? 1.0f : -1.0f; });
        break;
    case 2:
        generateShape<Store>(n, [](float p) { return p < 0.25f ? 1.0f : p < 0.5f ? 0.0f : p < 0.75f ? -1.0f : 0.0f; });
        break;
    case 3:
        generateShape<Store>(n, [](float p) { return 1.0f - 2.0f * p; });
        break;
    case 4:
        generateShape<Store>(n, [](float p) { return p < 0.5f ? 1.0f - 4.0f * p : 4.0f * (p - 0.5f) - 1.0f; });
        break;
    case 5:
    case 6:
        generateRandom(n, waveform == 6);
        break;
    default:
        generateShape<Store>(n, [](float p) {
            const float t = 2.0f * p - 1.0f;
            return t * (1.0f - fabsf(t));
        });
        break;
    }
}

void Lfo::generate(int n) { run<true>(n); }

void Lfo::advance(int n) { run<false>(n); }

ORVEX_END
