#include "liborvex/lfo.h"

#include "liborvex/policy.h"
#include "liborvex/random.h"

ORVEX_BEGIN

Lfo::Lfo()
    : rate(0.0f), waveform(0), phase(0.0f), half(false), target(0.0f), slope(0.0f), value(lfoRandom.next()),
      buffer(new float[lfoBufferLength]())
{
}

Lfo::~Lfo() { delete[] buffer; }

void Lfo::generate(int n)
{
    // A rate of 0 makes this infinite and the smooth random slope 0: the LFO stands still.
    const float halfPeriod = 0.5f / rate;
    for (int i = 0; i < n; i++) {
        phase = phase + rate;
        phase = phase - floorF(phase);
        const float p = phase;
        switch (waveform) {
        case 1:
            value = p < 0.5f ? 1.0f : -1.0f;
            break;
        case 2:
            value = p < 0.25f ? 1.0f : p < 0.5f ? 0.0f : p < 0.75f ? -1.0f : 0.0f;
            break;
        case 3:
            value = 1.0f - 2.0f * p;
            break;
        case 4:
            value = p < 0.5f ? 1.0f - 4.0f * p : 4.0f * (p - 0.5f) - 1.0f;
            break;
        case 5:
        case 6:
            // A new target at the first sample of each half cycle.
            if ((!half && p < 0.5f) || (half && p >= 0.5f)) {
                half = !half;
                target = lfoRandom.next();
                slope = (target - value) / halfPeriod;
            }
            value = waveform == 5 ? target : value + slope;
            break;
        default: {
            const float t = 2.0f * p - 1.0f;
            value = t * (1.0f - fabsf(t));
            break;
        }
        }
        buffer[i] = value;
    }
}

ORVEX_END
