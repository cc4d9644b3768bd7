// Renders whole tracks (their last event plus 4 s) with each engine variant and reports the
// real-time factor: seconds of audio per second of one core's time. The tracks are the
// embedded piece and the synthetic ones of bench/tracks: 511 voices of a plain patch on one
// channel, every effect with automated parameters, many short notes, and (for memory) 511
// voices on each of the 16 instrument channels, whose run also reports the peak resident size.
// The piece also renders over two and four threads, its factor then per second of wall-clock time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "embedded/embeddedtrack.h"
#include "engines/enginerender.h"
#include "compiler/sourcecompiler.h"
#include "format/trackblock.h"

using namespace OrvexTool;

namespace {

struct Track {
    std::vector<unsigned char> bytes;
    int64_t frames;
};

Track makeTrack(std::vector<unsigned char> bytes)
{
    TrackBlock block = readBlock(bytes.data(), bytes.size());
    std::vector<int64_t> times = playedEventTimes(block);
    const int64_t frames = (times.empty() ? 0 : times.back()) + 4 * 44100;
    return Track{std::move(bytes), frames};
}

Track embeddedTrack()
{
    const unsigned char* data = Orvex::embeddedTrack;
    return makeTrack(std::vector<unsigned char>(data, data + Orvex::embeddedTrackLength()));
}

Track benchTrack(const std::string& name)
{
    const std::string path = std::string(ORVEX_BENCH_TRACKS) + "/" + name + ".orvex";
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return makeTrack(writeBlock(compileSource(text.str(), path)));
}

void renderTrack(benchmark::State& state, const Track& track, bool mini, int threads)
{
    const int blockFrames = static_cast<int>(state.range(0));
    // Two blocks take turns, as the tool's do: over two threads a call's block is complete
    // once the next call has been handed over.
    std::vector<float> stereo[2] = {std::vector<float>(2 * blockFrames), std::vector<float>(2 * blockFrames)};
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<EngineRender> engine = mini ? loadMiniEngine(track.bytes.data(), track.bytes.size())
                                                    : loadFullEngine(track.bytes.data(), track.bytes.size());
        if (threads > 1)
            engine->renderOnThreads(threads);
        state.ResumeTiming();
        int turn = 0;
        for (int64_t done = 0; done < track.frames; done += blockFrames) {
            engine->render(stereo[turn].data(), static_cast<int>(std::min<int64_t>(blockFrames, track.frames - done)));
            engine->await(false);
            benchmark::DoNotOptimize(stereo[1 - turn].data());
            turn = 1 - turn;
        }
        engine->await(true);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    // A rate counter divides by the time of the iterations: audio seconds per second of the
    // process's CPU time, or of wall-clock time over several threads.
    const double seconds = static_cast<double>(track.frames) / 44100.0;
    state.counters["realtime_factor"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["audio_seconds"] = seconds;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0; // the process's so far
}

void registerTrack(const std::string& name, std::shared_ptr<const Track> track, int iterations, int blockFrames = 8820,
                   bool miniToo = true, int threads = 1)
{
    for (bool mini : {false, true}) {
        if (mini && !miniToo)
            continue;
        const std::string fullName = name + (mini ? "/mini" : "/player");
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(fullName.c_str(), [track, mini, threads](benchmark::State& state) {
                renderTrack(state, *track, mini, threads);
            });
        bench->Arg(blockFrames)->Unit(benchmark::kSecond)->Iterations(iterations);
        if (threads > 1)
            bench->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    auto embedded = std::make_shared<const Track>(embeddedTrack());
    registerTrack("EmbeddedTrack", embedded, 3);
    registerTrack("EmbeddedTrack/smallblocks", embedded, 1, 441, false);
    registerTrack("EmbeddedTrack/twothreads", embedded, 3, 8820, true, 2);
    registerTrack("EmbeddedTrack/fourthreads", embedded, 3, 8820, true, 4);
    registerTrack("ManyVoices", std::make_shared<const Track>(benchTrack("manyvoices")), 1);
    registerTrack("AutomatedEffects", std::make_shared<const Track>(benchTrack("automatedeffects")), 3);
    registerTrack("ShortNotes", std::make_shared<const Track>(benchTrack("shortnotes")), 3);
    registerTrack("SixteenChannels", std::make_shared<const Track>(benchTrack("sixteenchannels")), 1, 8820, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
