#include "liborvex/voice/lfo.h"

#include "liborvex/math/floatbits.h"
#include "liborvex/policy.h"

#include <limits.h>
#include <xmmintrin.h>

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

namespace {

constexpr int lanes = 4;

// Inside one binade [2^e, 2^(e+1)) of the phase, below 1, the phase's steps need no wrap and
// every sum phase + rate rounds to the same point of the binade's grid (its spacing u =
// 2^(e-23)): phase + step, where step is the rate rounded to that grid. That fails only where
// the rate lies exactly halfway between two grid points, when the sum rounds to the even one
// and the step alternates. Within such a run the k-th phase is phase + k x step, exact in
// float (both are multiples of u below 2^(e+1)), so the phases of a run need no chain of sums.
struct PhaseRun {
    float step;
    int count; // steps that stay in the binade; 0 where no run starts at this phase
};

PhaseRun phaseRun(float phase, float rate)
{
    const float sum = phase + rate;
    const uint32_t bits = bitsOf(phase);
    const uint32_t exponent = bits >> 23; // the sign bit is 0 once phase > 0 is known
    // A phase far below the rate's or its grid's half-spacing near the subnormals gets no run.
    if (!(phase > 0.0f && phase < 1.0f && rate > 0.0f) || exponent < 64 || bitsOf(sum) >> 23 != exponent)
        return {0.0f, 0};
    const float step = sum - phase;
    const float halfSpacing = floatOf((exponent - 24) << 23);
    const float offGrid = rate - step; // exact: rate and step lie within half a spacing
    if (offGrid == halfSpacing || offGrid == -halfSpacing)
        return {0.0f, 0};
    const uint32_t first = (bits & 0x7FFFFFu) | 0x800000u; // phase / u
    const uint32_t stride = (bitsOf(sum) & 0x7FFFFFu) + 0x800000u - first; // step / u
    if (stride == 0)
        return {0.0f, INT_MAX}; // the sum rounds back to the phase: it stands still
    return {step, static_cast<int>((0xFFFFFFu - first) / stride)};
}

// The waveforms that are functions of the phase, each as one value and as four lanes of the
// same single-precision operations.
struct Square {
    float operator()(float p) const { return p < 0.5f ? 1.0f : -1.0f; }
    __m128 lanes(__m128 p) const
    {
        const __m128 below = _mm_cmplt_ps(p, _mm_set1_ps(0.5f));
        return _mm_or_ps(_mm_and_ps(below, _mm_set1_ps(1.0f)), _mm_andnot_ps(below, _mm_set1_ps(-1.0f)));
    }
};

struct ThreeLevel {
    float operator()(float p) const { return p < 0.25f ? 1.0f : p < 0.5f ? 0.0f : p < 0.75f ? -1.0f : 0.0f; }
    __m128 lanes(__m128 p) const
    {
        const __m128 high = _mm_cmplt_ps(p, _mm_set1_ps(0.25f));
        const __m128 low = _mm_andnot_ps(_mm_cmplt_ps(p, _mm_set1_ps(0.5f)), _mm_cmplt_ps(p, _mm_set1_ps(0.75f)));
        return _mm_or_ps(_mm_and_ps(high, _mm_set1_ps(1.0f)), _mm_and_ps(low, _mm_set1_ps(-1.0f)));
    }
};

struct FallingSaw {
    float operator()(float p) const { return 1.0f - 2.0f * p; }
    __m128 lanes(__m128 p) const { return _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(2.0f), p)); }
};

struct Triangle {
    float operator()(float p) const { return p < 0.5f ? 1.0f - 4.0f * p : 4.0f * (p - 0.5f) - 1.0f; }
    __m128 lanes(__m128 p) const
    {
        const __m128 four = _mm_set1_ps(4.0f);
        const __m128 rising = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(four, p));
        const __m128 falling = _mm_sub_ps(_mm_mul_ps(four, _mm_sub_ps(p, _mm_set1_ps(0.5f))), _mm_set1_ps(1.0f));
        const __m128 below = _mm_cmplt_ps(p, _mm_set1_ps(0.5f));
        return _mm_or_ps(_mm_and_ps(below, rising), _mm_andnot_ps(below, falling));
    }
};

struct Parabola {
    float operator()(float p) const
    {
        const float t = 2.0f * p - 1.0f;
        return t * (1.0f - fabsf(t));
    }
    __m128 lanes(__m128 p) const
    {
        const __m128 t = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), p), _mm_set1_ps(1.0f));
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), t);
        return _mm_mul_ps(t, _mm_sub_ps(_mm_set1_ps(1.0f), magnitude));
    }
};

// Calls run(shape) with the waveform's shape; codes outside 1..4 (the random ones aside) are
// the parabola.
template <typename Run>
void withShape(int waveform, Run run)
{
    switch (waveform) {
    case 1:
        run(Square());
        break;
    case 2:
        run(ThreeLevel());
        break;
    case 3:
        run(FallingSaw());
        break;
    case 4:
        run(Triangle());
        break;
    default:
        run(Parabola());
        break;
    }
}

// The phase itself, for the random waveforms, which draw by it.
struct Phase {
    float operator()(float p) const { return p; }
    __m128 lanes(__m128 p) const { return p; }
};

// Steps `phase` n times at `rate`, each step wrapPhase(phase + rate), and writes the shape of
// each phase into out (when not null). Runs go four lanes at a time, or jump at once when
// nothing is written; everywhere else the steps are taken one by one. A run's phases lie in
// (0, 1), never NaN, so their lanes take the shape's lane form.
template <typename Shape>
void stepPhases(float& phase, float rate, float* out, int n, Shape shape)
{
    float p = phase;
    int i = 0;
    while (i < n) {
        const PhaseRun run = n - i >= 2 * lanes ? phaseRun(p, rate) : PhaseRun{0.0f, 0};
        if (run.count == 0) {
            for (const int end = i + lanes < n ? i + lanes : n; i < end; i++) {
                p = wrapPhase(p + rate);
                if (out)
                    out[i] = shape(p);
            }
            continue;
        }
        const int count = run.count < n - i ? run.count : n - i;
        if (out) {
            const __m128 start = _mm_set1_ps(p);
            const __m128 step = _mm_set1_ps(run.step);
            __m128 k = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
            int taken = 0;
            for (; taken + lanes <= count; taken += lanes) {
                _mm_storeu_ps(out + i + taken, shape.lanes(_mm_add_ps(start, _mm_mul_ps(k, step))));
                k = _mm_add_ps(k, _mm_set1_ps(4.0f));
            }
            for (; taken < count; taken++)
                out[i + taken] = shape(p + static_cast<float>(taken + 1) * run.step);
        }
        p = p + static_cast<float>(count) * run.step;
        i += count;
    }
    phase = p;
}

} // namespace

// n steps of a waveform that is a function of the phase alone. The plain copy takes them one
// by one, phase and value in locals so the buffer writes do not reload them; the others step
// the phases in runs (see stepPhases).
template <bool Store, typename Shape>
void Lfo::generateShape(int n, Shape shape)
{
    if (n <= 0)
        return;
    if (plainPaths) {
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
        phase = p;
        value = Store ? v : shape(p);
        return;
    }
    stepPhases(phase, rate, Store ? buffer : nullptr, n, shape);
    value = Store ? buffer[n - 1] : shape(phase);
}

void Lfo::generateRandom(int n, bool smooth)
{
    // The phases first (for more than a few samples), then the draws at the first sample of
    // each half cycle. State in locals: the buffer's stores cannot touch it.
    const bool phasesFirst = !plainPaths && n >= 2 * lanes;
    if (phasesFirst)
        stepPhases(phase, rate, buffer, n, Phase());
    float p = phase;
    bool h = half;
    float t = target;
    float s = slope;
    float v = value;
    const float r = rate;
    for (int i = 0; i < n; i++) {
        if (phasesFirst)
            p = buffer[i];
        else
            p = wrapPhase(p + r);
        if ((!h && p < 0.5f) || (h && p >= 0.5f)) {
            h = !h;
            t = sequence->next();
            // A rate of 0 makes the half period infinite and the slope 0: the LFO stands still.
            const float halfPeriod = 0.5f / r;
            s = (t - v) / halfPeriod;
        }
        v = smooth ? v + s : t;
        buffer[i] = v;
    }
    phase = p;
    half = h;
    target = t;
    slope = s;
    value = v;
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

template <bool Store>
void Lfo::run(int n)
{
    if (drawsRandom())
        generateRandom(n, waveform == 6);
    else
        withShape(waveform, [&](auto shape) { generateShape<Store>(n, shape); });
}

void Lfo::runBoth(Lfo* lfos, const bool* store, int n)
{
    for (int k = 0; k < 2; k++) {
        if (store[k])
            lfos[k].generate(n);
        else
            lfos[k].advance(n);
    }
}

void Lfo::generate(int n) { run<true>(n); }

void Lfo::advance(int n) { run<false>(n); }

ORVEX_END
