#include "rendercommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "channelselection.h"
#include "enginerender.h"
#include "loadedtrack.h"
#include "outputtarget.h"
#include "progress.h"
#include "renderstats.h"
#include "systemfile.h"
#include "trackblock.h"
#include "tracktime.h"
#include "shared/wavheader.h"

namespace OrvexTool {

const std::vector<OptionRule> renderOptions = {
    {"-o", 1},      {"--frames", 1}, {"--seconds", 1}, {"--start", 1}, {"--end", 1}, {"--block", 1},
    {"--format", 1}, {"--mini", 0},  {"--solo", 1},    {"--mute", 1},  {"--quiet", 0}, {"--stats", 0},
    {"--threads", 1},
};

namespace {

constexpr int blockFramesMaximum = 8820;
constexpr int64_t tailFrames = 4 * 44100; // the default length runs 4 s past the last event
constexpr int64_t threadsMaximum = 64;

// A rendered call: its block, its first frame in the track and its length, and the voices
// of each channel after it.
struct RenderedCall {
    const float* block;
    int64_t at;
    int frames;
    int voices[statsChannelCount];
};

// The stretch of the track to write: frames [start, end).
struct Stretch {
    int64_t start;
    int64_t end;
};

Stretch stretchOf(const Arguments& args, const LoadedTrack& track, int64_t limit)
{
    if (!args.value("--frames").empty() && !args.value("--seconds").empty())
        throw UsageError("give --frames or --seconds, not both");
    bool lengthGiven = args.given("--frames") || args.given("--seconds");
    if (lengthGiven && args.given("--end"))
        throw UsageError("give --end or a length (--frames, --seconds), not both");
    const SourceTiming& timing = track.details.timing;
    int64_t start = args.given("--start") ? trackTime(args.value("--start"), timing, "--start") : 0;
    int64_t length = -1;
    if (args.given("--frames"))
        length = wholeNumber(args.value("--frames"), "--frames", 0, limit);
    if (args.given("--seconds")) {
        std::string text = args.value("--seconds");
        char* end = nullptr;
        double seconds = std::strtod(text.c_str(), &end);
        if (*end || !(seconds >= 0) || seconds * 44100.0 > static_cast<double>(limit))
            throw UsageError("--seconds takes a length from 0 up to a WAV file's limit, not \"" + text + "\"");
        length = std::llround(seconds * 44100.0);
    }
    int64_t end;
    if (length >= 0) {
        end = start + length;
    } else if (args.given("--end")) {
        end = trackTime(args.value("--end"), timing, "--end");
        if (end < start)
            throw UsageError("--end lies before --start");
    } else {
        std::vector<int64_t> times = playedEventTimes(track.block);
        int64_t last = times.empty() ? 0 : std::max<int64_t>(times.back(), 0);
        end = std::max(start, last + tailFrames);
    }
    if (end - start > limit)
        throw Rejected(track.name + ": the stretch to render is longer than a WAV file can hold");
    return {start, end};
}

} // namespace

int renderCommand(const Arguments& args)
{
    if (args.operands.size() > 1)
        throw UsageError("render takes at most one TRACK or SOURCE");
    std::string output = args.value("-o");
    if (output.empty())
        throw UsageError("render needs -o OUT.wav (or -o - for standard output)");
    std::string formatName = args.value("--format");
    Orvex::WavFormat format = Orvex::WavFormat::Pcm16;
    if (formatName == "f32")
        format = Orvex::WavFormat::Float32;
    else if (!formatName.empty() && formatName != "s16")
        throw UsageError("--format is s16 or f32, not \"" + formatName + "\"");
    int blockFrames = args.given("--block")
                          ? static_cast<int>(wholeNumber(args.value("--block"), "--block", 1, blockFramesMaximum))
                          : blockFramesMaximum;
    bool mini = args.given("--mini");
    bool stats = args.given("--stats");

    LoadedTrack track = loadTrack(args.operands.empty() ? std::string() : args.operands[0]);
    applySoloAndMute(track, args.value("--solo"), args.value("--mute"));
    Stretch stretch = stretchOf(args, track, Orvex::maxWavFrames(format));

    std::unique_ptr<EngineRender> engine = mini ? loadMiniEngine(track.bytes.data(), track.bytes.size())
                                                : loadFullEngine(track.bytes.data(), track.bytes.size());
    const bool failsAsItPlays = !playbackFaults(track.block).empty();
    // The mini variant ends the process without a word where the player variant's checks
    // throw. For a block that meets such a check at playback, the player variant renders
    // each call first, so its message is reported and the output file removed instead.
    std::unique_ptr<EngineRender> guard;
    if (mini && failsAsItPlays)
        guard = loadFullEngine(track.bytes.data(), track.bytes.size());
    // Two threads split each call's work (the instrument channels on one, the other nodes on
    // the other); more cannot help while the channels must render one after another. A track
    // that fails as it plays renders on one thread, so its failure is met where it lies.
    int threads = 1;
    if (args.given("--threads"))
        threads = static_cast<int>(wholeNumber(args.value("--threads"), "--threads", 1, threadsMaximum));
    if (threads > 1 && !failsAsItPlays)
        engine->renderOnTwoThreads();
    OutputTarget out(output);
    unsigned char header[Orvex::wavHeaderCapacity];
    out.write(header, Orvex::writeWavHeader(header, format, static_cast<uint32_t>(stretch.end - stretch.start)));
    std::vector<int16_t> pcm(2 * blockFramesMaximum);
    Progress progress(!args.given("--quiet") && isTerminal(stderr), stretch.end);
    RenderStats renderStats;
    auto keep = [&](const RenderedCall& call) {
        int skip = static_cast<int>(std::clamp<int64_t>(stretch.start - call.at, 0, call.frames));
        const float* kept = call.block + 2 * skip;
        int keptFrames = call.frames - skip;
        if (keptFrames == 0)
            return;
        if (stats)
            renderStats.addBlock(kept, keptFrames, call.voices);
        if (format == Orvex::WavFormat::Float32) {
            out.write(kept, sizeof(float) * 2 * keptFrames);
        } else {
            engine->toS16(kept, pcm.data(), 2 * static_cast<size_t>(keptFrames));
            out.write(pcm.data(), sizeof(int16_t) * 2 * keptFrames);
        }
    };
    auto awaitCalls = [&](bool all) {
        try {
            engine->await(all);
        } catch (const EngineError& fault) {
            throw Rejected(track.name + ": " + fault.what());
        }
    };
    // Two blocks take turns: a call's block is kept once the next call has been handed over,
    // while the other thread may still be finishing it.
    std::vector<float> blocks[2] = {std::vector<float>(2 * blockFramesMaximum),
                                    std::vector<float>(2 * blockFramesMaximum)};
    RenderedCall calls[2];
    int turn = 0;
    bool pending = false;
    // The calls fall where they fall in a render from the start, so the stretch is exactly
    // that of the whole track: the engine reads some values once per call.
    for (int64_t done = 0; done < stretch.end;) {
        RenderedCall& call = calls[turn];
        call = {blocks[turn].data(), done, static_cast<int>(std::min<int64_t>(blockFrames, stretch.end - done)), {}};
        try {
            if (guard)
                guard->render(blocks[turn].data(), call.frames);
            engine->render(blocks[turn].data(), call.frames);
        } catch (const EngineError& fault) {
            throw Rejected(track.name + ": " + fault.what());
        }
        if (stats)
            engine->voiceCounts(call.voices);
        if (pending) {
            awaitCalls(false);
            keep(calls[1 - turn]);
        }
        pending = true;
        turn = 1 - turn;
        done += call.frames;
        progress.update(done);
    }
    if (pending) {
        awaitCalls(true);
        keep(calls[1 - turn]);
    }
    out.commit();
    // With the WAV on standard output, the figures go to stderr.
    if (stats)
        renderStats.print(out.toStandardOutput() ? stderr : stdout);
    return 0;
}

} // namespace OrvexTool
