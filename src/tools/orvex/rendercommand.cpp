#include "rendercommand.h"

#include <unistd.h>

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
#include "trackblock.h"
#include "tracktime.h"
#include "shared/wavheader.h"

namespace OrvexTool {

const std::vector<OptionRule> renderOptions = {
    {"-o", 1},      {"--frames", 1}, {"--seconds", 1}, {"--start", 1}, {"--end", 1}, {"--block", 1},
    {"--format", 1}, {"--mini", 0},  {"--solo", 1},    {"--mute", 1},  {"--quiet", 0}, {"--stats", 0},
};

namespace {

constexpr int blockFramesMaximum = 8820;
constexpr int64_t tailFrames = 4 * 44100; // the default length runs 4 s past the last event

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
    // The mini variant ends the process without a word where the player variant's checks
    // throw. For a block that meets such a check at playback, the player variant renders
    // each call first, so its message is reported and the output file removed instead.
    std::unique_ptr<EngineRender> guard;
    if (mini && !playbackFaults(track.block).empty())
        guard = loadFullEngine(track.bytes.data(), track.bytes.size());
    OutputTarget out(output);
    unsigned char header[Orvex::wavHeaderCapacity];
    out.write(header, Orvex::writeWavHeader(header, format, static_cast<uint32_t>(stretch.end - stretch.start)));
    std::vector<float> stereo(2 * blockFramesMaximum);
    std::vector<int16_t> pcm(2 * blockFramesMaximum);
    Progress progress(!args.given("--quiet") && isatty(STDERR_FILENO), stretch.end);
    RenderStats renderStats;
    int voices[statsChannelCount];
    // The calls fall where they fall in a render from the start, so the stretch is exactly
    // that of the whole track: the engine reads some values once per call.
    for (int64_t done = 0; done < stretch.end;) {
        int n = static_cast<int>(std::min<int64_t>(blockFrames, stretch.end - done));
        try {
            if (guard)
                guard->render(stereo.data(), n);
            engine->render(stereo.data(), n);
        } catch (const EngineError& fault) {
            throw Rejected(track.name + ": " + fault.what());
        }
        int skip = static_cast<int>(std::clamp<int64_t>(stretch.start - done, 0, n));
        const float* kept = stereo.data() + 2 * skip;
        int keptFrames = n - skip;
        done += n;
        progress.update(done);
        if (keptFrames == 0)
            continue;
        if (stats) {
            engine->voiceCounts(voices);
            renderStats.addBlock(kept, keptFrames, voices);
        }
        if (format == Orvex::WavFormat::Float32) {
            out.write(kept, sizeof(float) * 2 * keptFrames);
        } else {
            engine->toS16(kept, pcm.data(), 2 * static_cast<size_t>(keptFrames));
            out.write(pcm.data(), sizeof(int16_t) * 2 * keptFrames);
        }
    }
    out.commit();
    // With the WAV on standard output, the figures go to stderr.
    if (stats)
        renderStats.print(out.toStandardOutput() ? stderr : stdout);
    return 0;
}

} // namespace OrvexTool
