// Renders the whole embedded track (its last event plus 4 s) with each engine variant and
// reports the real-time factor: seconds of audio per second of one core's time.
#include <benchmark/benchmark.h>

#include <vector>

#include "embedded/embeddedtrack.h"
#include "enginerender.h"
#include "trackblock.h"

using namespace OrvexTool;

namespace {

int64_t trackFrames()
{
    TrackBlock block = readBlock(Orvex::embeddedTrack, Orvex::embeddedTrackLength());
    std::vector<int64_t> times = playedEventTimes(block);
    return (times.empty() ? 0 : times.back()) + 4 * 44100;
}

void renderTrack(benchmark::State& state, bool mini)
{
    const int64_t frames = trackFrames();
    const int blockFrames = static_cast<int>(state.range(0));
    std::vector<float> stereo(2 * blockFrames);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<EngineRender> engine = mini
            ? loadMiniEngine(Orvex::embeddedTrack, Orvex::embeddedTrackLength())
            : loadFullEngine(Orvex::embeddedTrack, Orvex::embeddedTrackLength());
        state.ResumeTiming();
        for (int64_t done = 0; done < frames; done += blockFrames) {
            engine->render(stereo.data(), static_cast<int>(std::min<int64_t>(blockFrames, frames - done)));
            benchmark::DoNotOptimize(stereo.data());
        }
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    // A rate counter divides by the CPU time of the iterations: audio seconds per CPU second.
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(frames) / 44100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["audio_seconds"] = static_cast<double>(frames) / 44100.0;
}

void fullVariant(benchmark::State& state) { renderTrack(state, false); }
void miniVariant(benchmark::State& state) { renderTrack(state, true); }

} // namespace

BENCHMARK(fullVariant)->Name("EmbeddedTrack/player")->Arg(8820)->Arg(441)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(miniVariant)->Name("EmbeddedTrack/mini")->Arg(8820)->Unit(benchmark::kSecond)->Iterations(3);

BENCHMARK_MAIN();
