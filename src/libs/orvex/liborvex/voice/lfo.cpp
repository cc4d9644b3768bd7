#include "liborvex/voice/lfo.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

Lfo::Lfo() : Lfo(new float[lfoBufferLength]()) { ownsBuffer = true; }

Lfo::Lfo(float* sharedBuffer)
    : rate(0.0f), waveform(0), phase(0.0f), half(false), target(0.0f), slope(0.0f), value(0.0f),
      buffer(sharedBuffer), sequence(nullptr), ownsBuffer(false)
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
            target = sequence->next();
            slope = (target - value) / halfPeriod;
        }
        value = smooth ? value + slope : target;
        buffer[i] = value;
    }
}

uint64_t Lfo::drawsOver(int n, float stepRate, int code) const
{
    if (!drawsRandom(code))
        return 0;
    float p = phase;
    bool h = half;
    uint64_t draws = 0;
    for (int i = 0; i < n; i++) {
        p = wrapPhase(p + stepRate);
        if ((!h && p < 0.5f) || (h && p >= 0.5f)) {
            h = !h;
            draws++;
        }
    }
    return draws;
}

// Calls run(shape) with the function of the phase of a waveform that draws no random values.
template <typename Run>
void withShape(int waveform, Run run)
{
    switch (waveform) {
    case 1:
        run([](float p) { return p < 0.5f ? 1.0f : -1.0f; });
        break;
    case 2:
        run([](float p) { return p < 0.25f ? 1.0f : p < 0.5f ? 0.0f : p < 0.75f ? -1.0f : 0.0f; });
        break;
    case 3:
        run([](float p) { return 1.0f - 2.0f * p; });
        break;
    case 4:
        run([](float p) { return p < 0.5f ? 1.0f - 4.0f * p : 4.0f * (p - 0.5f) - 1.0f; });
        break;
    default:
        run([](float p) {
            const float t = 2.0f * p - 1.0f;
            return t * (1.0f - fabsf(t));
        });
        break;
    }
}

template <bool Store>
void Lfo::run(int n)
{
    if (drawsRandom())
        generateRandom(n, waveform == 6);
    else
        withShape(waveform, [&](auto shape) { generateShape<Store>(n, shape); });
}

void Lfo::shapeOfPhases(bool store, int n)
{
    withShape(waveform, [&](auto shape) {
        if (store) {
            for (int i = 0; i < n; i++)
                buffer[i] = shape(buffer[i]);
            value = buffer[n - 1];
        } else {
            value = shape(phase);
        }
    });
}

void Lfo::runBoth(Lfo* lfos, const bool* store, int n)
{
    Lfo& a = lfos[0];
    Lfo& b = lfos[1];
    if (n <= 0 || a.drawsRandom() || b.drawsRandom()) {
        for (int k = 0; k < 2; k++) {
            if (store[k])
                lfos[k].generate(n);
            else
                lfos[k].advance(n);
        }
        return;
    }
    // The phases go into the buffers first (an LFO that is only advanced has one it does not
    // read), then each waveform is taken of them.
    float pa = a.phase, pb = b.phase;
    const float ra = a.rate, rb = b.rate;
    for (int i = 0; i < n; i++) {
        pa = wrapPhase(pa + ra);
        pb = wrapPhase(pb + rb);
        a.buffer[i] = pa;
        b.buffer[i] = pb;
    }
    a.phase = pa;
    b.phase = pb;
    a.shapeOfPhases(store[0], n);
    b.shapeOfPhases(store[1], n);
}

void Lfo::generate(int n) { run<true>(n); }

void Lfo::advance(int n) { run<false>(n); }

ORVEX_END
