#pragma once
// Low-frequency oscillator: generates a run of values per call into its own buffer. The
// channel runs two for all its voices; a voice may run its own.
#include "liborvex/constants.h"
#include "liborvex/math/random.h"

ORVEX_BEGIN

constexpr int lfoWaveformCount = 7;
// The LFO waveforms as track sources name them, by code (see Lfo::waveform).
inline constexpr const char* lfoWaveformNames[lfoWaveformCount] = {
    "parabola", "square", "threelevel", "fallingsaw", "triangle", "samplehold", "smoothrandom",
};

// One block: a channel generates one block per render call, a voice one chunk.
constexpr int lfoBufferLength = maxBlockFrames;

class Lfo {
public:
    // Allocates its buffer; start gives it its sequence and first value.
    Lfo();
    // The same on a buffer of lfoBufferLength floats that it does not own.
    explicit Lfo(float* sharedBuffer);
    ~Lfo();
    Lfo(const Lfo&) = delete;
    Lfo& operator=(const Lfo&) = delete;

    // Takes the first value from `random` (the engine's LFO sequence), from which the random
    // waveforms draw from then on.
    void start(Random& random)
    {
        sequence = &random;
        value = random.next();
    }
    // Writes n values into buffer[0..n-1].
    void generate(int n);
    // The same n steps for an LFO whose values nobody reads: phase, value and the random
    // draws end as generate leaves them, but the values of a waveform that is a function of
    // the phase are neither computed nor written, but for the last.
    void advance(int n);
    // Both of a channel's LFOs for n samples, each generated (`store`) or advanced, one after
    // the other.
    static void runBoth(Lfo* lfos, const bool* store, int n);
    // The values that n steps at `rate` with `waveform` would draw from the sequence, from
    // the phase as it stands (the phase steps alone, as the random waveforms take them).
    uint64_t drawsOver(int n, float rate, int waveform) const;
    static bool drawsRandom(int waveform) { return waveform == 5 || waveform == 6; }

    // Set before each generate call, by the channel once per block or by the voice once per
    // render call (every sample while its rate is routed); read on every generated sample.
    float rate;   // cycles per sample
    int waveform; // 0 parabola (and any unknown code), 1 square, 2 three-level, 3 falling saw,
                  // 4 triangle, 5 sample and hold, 6 smooth random

    // State, carried from one call to the next.
    float phase;
    bool half;    // the half cycle in which the random waveforms last drew
    float target;
    float slope;
    float value;

    // The values of the last generate call, from index 0.
    float* buffer;

private:
    template <bool Store, typename Shape>
    void generateShape(int n, Shape shape);
    bool drawsRandom() const { return drawsRandom(waveform); }
    template <bool Store>
    void run(int n);
    void generateRandom(int n, bool smooth);

    Random* sequence;
    bool ownsBuffer;
};

ORVEX_END
