#include "rendercommand.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "enginerender.h"
#include "loadedtrack.h"
#include "progress.h"
#include "renderstats.h"
#include "trackblock.h"
#include "shared/wavheader.h"
#include "trackfile.h"

namespace OrvexTool {

namespace {

constexpr int blockFramesMaximum = 8820;
constexpr int64_t tailFrames = 4 * 44100; // the default length runs 4 s past the last event

} // namespace

int renderCommand(int argc, char** argv)
{
    Arguments args = parseArguments(argc, argv, true);
    if (args.operands.size() > 1)
        throw UsageError("render takes at most one TRACK");
    if (args.output.empty())
        throw UsageError("render needs -o OUT.wav");
    if (!args.frames.empty() && !args.seconds.empty())
        throw UsageError("give --frames or --seconds, not both");
    Orvex::WavFormat format = Orvex::WavFormat::Pcm16;
    if (args.format == "f32")
        format = Orvex::WavFormat::Float32;
    else if (!args.format.empty() && args.format != "s16")
        throw UsageError("--format is s16 or f32, not \"" + args.format + "\"");
    int blockFrames = args.block.empty() ? blockFramesMaximum
                                         : static_cast<int>(wholeNumber(args.block, "--block", 1, blockFramesMaximum));
    int64_t limit = Orvex::maxWavFrames(format);
    int64_t frames = -1;
    if (!args.frames.empty())
        frames = wholeNumber(args.frames, "--frames", 0, limit);
    if (!args.seconds.empty()) {
        char* end = nullptr;
        double seconds = std::strtod(args.seconds.c_str(), &end);
        if (*end || !(seconds >= 0) || seconds * 44100.0 > static_cast<double>(limit))
            throw UsageError("--seconds takes a length from 0 up to a WAV file's limit, not \"" + args.seconds + "\"");
        frames = std::llround(seconds * 44100.0);
    }

    LoadedTrack track = loadTrack(args.operands.empty() ? std::string() : args.operands[0]);
    if (frames < 0) {
        std::vector<int64_t> times = playedEventTimes(track.block);
        int64_t last = times.empty() ? 0 : std::max<int64_t>(times.back(), 0);
        frames = last + tailFrames;
        if (frames > limit)
            throw Rejected(track.name + ": the track's last event lies beyond the length a WAV file can hold");
    }

    std::unique_ptr<EngineRender> engine = args.mini ? loadMiniEngine(track.bytes.data(), track.bytes.size())
                                                     : loadFullEngine(track.bytes.data(), track.bytes.size());
    // The mini variant ends the process without a word where the player variant's checks
    // throw. For a block that meets such a check at playback, the player variant renders
    // each call first, so its message is reported and the output file removed instead.
    std::unique_ptr<EngineRender> guard;
    if (args.mini && !playbackFaults(track.block).empty())
        guard = loadFullEngine(track.bytes.data(), track.bytes.size());
    OutputFile out(args.output);
    unsigned char header[Orvex::wavHeaderCapacity];
    out.write(header, Orvex::writeWavHeader(header, format, static_cast<uint32_t>(frames)));
    std::vector<float> stereo(2 * blockFramesMaximum);
    std::vector<int16_t> pcm(2 * blockFramesMaximum);
    Progress progress(!args.quiet && isatty(STDERR_FILENO), frames);
    RenderStats stats;
    int voices[statsChannelCount];
    for (int64_t done = 0; done < frames;) {
        int n = static_cast<int>(std::min<int64_t>(blockFrames, frames - done));
        try {
            if (guard)
                guard->render(stereo.data(), n);
            engine->render(stereo.data(), n);
        } catch (const EngineError& fault) {
            throw Rejected(track.name + ": " + fault.what());
        }
        if (args.stats) {
            engine->voiceCounts(voices);
            stats.addBlock(stereo.data(), n, voices);
        }
        if (format == Orvex::WavFormat::Float32) {
            out.write(stereo.data(), sizeof(float) * 2 * n);
        } else {
            engine->toS16(stereo.data(), pcm.data(), 2 * static_cast<size_t>(n));
            out.write(pcm.data(), sizeof(int16_t) * 2 * n);
        }
        done += n;
        progress.update(done);
    }
    out.commit();
    if (args.stats)
        stats.print(stdout);
    return 0;
}

} // namespace OrvexTool
