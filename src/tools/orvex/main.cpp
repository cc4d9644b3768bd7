// orvex: compiles, dumps, describes and renders track blocks.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "enginerender.h"
#include "renderstats.h"
#include "embedded/embeddedtrack.h"
#include "sourcecompiler.h"
#include "sourcewriter.h"
#include "trackblock.h"
#include "trackfile.h"
#include "trackinfo.h"
#include "wavheader.h"

using namespace OrvexTool;

namespace {

const char* const usageText =
    "usage: orvex render [TRACK] -o OUT.wav [--frames N | --seconds S] [--block N] [--format s16|f32] [--mini] [--quiet] [--stats]\n"
    "       orvex compile SOURCE -o TRACK\n"
    "       orvex dump TRACK\n"
    "       orvex info [TRACK]\n";

const char* const helpText =
    "\n"
    "TRACK is a compiled track block file; render and info take the embedded track when it is left out.\n"
    "\n"
    "commands:\n"
    "  render   render a track to a WAV file\n"
    "  compile  compile a track source (text) into a track block\n"
    "  dump     print a track block as source text; compiling it gives back the same bytes\n"
    "  info     describe a track block: channels, patches, chains, events, duration, size\n"
    "\n"
    "render options:\n"
    "  -o OUT.wav        the WAV file to write (required)\n"
    "  --frames N        length in frames of 44100 Hz stereo\n"
    "  --seconds S       length in seconds (default: the last event plus 4 s)\n"
    "  --block N         frames rendered per call, 1..8820 (default 8820)\n"
    "  --format s16|f32  16-bit PCM as the player converts it (default), or the engine's floats\n"
    "  --mini            render with the miniplayer's variant of the engine\n"
    "  --quiet           no progress on stderr\n"
    "  --stats           print level, clipping and voice figures on stdout afterwards\n"
    "\n"
    "Exit status: 0 on success, 1 when a file or track is rejected, 2 for a usage error.\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A track the tool refuses: "<name>: <reason>".
struct Rejected : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int blockFramesMaximum = 8820;
constexpr int64_t tailFrames = 4 * 44100; // the default length runs 4 s past the last event

struct LoadedTrack {
    std::string name;
    std::vector<unsigned char> bytes;
    TrackBlock block;
};

// Reads a track block (the embedded one when path is empty) and accepts it exactly when the
// engine's player variant loads it.
LoadedTrack loadTrack(const std::string& path)
{
    LoadedTrack track;
    if (path.empty()) {
        track.name = "embedded track";
        track.bytes.assign(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
    } else {
        track.name = path;
        track.bytes = readWholeFile(path);
    }
    if (track.bytes.empty())
        throw Rejected(track.name + ": empty file, not a track");
    try {
        loadFullEngine(track.bytes.data(), track.bytes.size());
    } catch (const EngineError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    // Every block the loader accepts has the shape readBlock reads; the catch is a safeguard.
    try {
        track.block = readBlock(track.bytes.data(), track.bytes.size());
    } catch (const BlockError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    return track;
}

void writeStdout(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw FileError(std::string("standard output: ") + std::strerror(errno));
}

// The arguments of one command: options with values, flags, and positional operands.
struct Arguments {
    std::vector<std::string> operands;
    std::string output;
    std::string frames, seconds, block, format;
    bool mini = false, quiet = false, stats = false;
};

Arguments parseArguments(int argc, char** argv, bool renderOptions)
{
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                throw UsageError(a + " needs a value");
            if (!into.empty())
                throw UsageError(a + " is given twice");
            into = argv[++i];
            if (into.empty())
                throw UsageError(a + " needs a value");
        };
        if (a == "-o")
            value(args.output);
        else if (renderOptions && a == "--frames")
            value(args.frames);
        else if (renderOptions && a == "--seconds")
            value(args.seconds);
        else if (renderOptions && a == "--block")
            value(args.block);
        else if (renderOptions && a == "--format")
            value(args.format);
        else if (renderOptions && a == "--mini")
            args.mini = true;
        else if (renderOptions && a == "--quiet")
            args.quiet = true;
        else if (renderOptions && a == "--stats")
            args.stats = true;
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError("unknown option " + a);
        else
            args.operands.push_back(a);
    }
    return args;
}

int64_t wholeNumber(const std::string& text, const char* option, int64_t minimum, int64_t maximum)
{
    bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    long long value = digits ? std::strtoll(text.c_str(), nullptr, 10) : -1;
    if (!digits || value < minimum || value > maximum)
        throw UsageError(std::string(option) + " takes a whole number " + std::to_string(minimum) + ".." +
                         std::to_string(maximum) + ", not \"" + text + "\"");
    return value;
}

int compileCommand(int argc, char** argv)
{
    Arguments args = parseArguments(argc, argv, false);
    if (args.operands.size() != 1 || args.output.empty())
        throw UsageError("compile takes one SOURCE and -o TRACK");
    const std::string& source = args.operands[0];
    std::vector<unsigned char> text = readWholeFile(source);
    std::vector<std::string> warnings;
    TrackBlock block = compileSource(std::string(text.begin(), text.end()), source, &warnings);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "orvex: %s\n", warning.c_str());
    std::vector<unsigned char> bytes = writeBlock(block);
    try {
        loadFullEngine(bytes.data(), bytes.size());
    } catch (const EngineError& fault) {
        throw Rejected(source + ": the engine refuses the compiled track: " + fault.what());
    }
    OutputFile out(args.output);
    out.write(bytes.data(), bytes.size());
    out.commit();
    return 0;
}

int dumpCommand(int argc, char** argv)
{
    Arguments args = parseArguments(argc, argv, false);
    if (args.operands.size() != 1 || !args.output.empty())
        throw UsageError("dump takes one TRACK");
    LoadedTrack track = loadTrack(args.operands[0]);
    writeStdout(writeSource(track.block));
    return 0;
}

int infoCommand(int argc, char** argv)
{
    Arguments args = parseArguments(argc, argv, false);
    if (args.operands.size() > 1 || !args.output.empty())
        throw UsageError("info takes at most one TRACK");
    LoadedTrack track = loadTrack(args.operands.empty() ? std::string() : args.operands[0]);
    writeStdout(describeTrack(track.block, track.name, track.bytes.size()));
    return 0;
}

class Progress {
public:
    Progress(bool shown, int64_t total) : shown(shown), total(total) { }
    ~Progress()
    {
        if (printed)
            std::fputc('\n', stderr);
    }
    void update(int64_t done)
    {
        if (!shown || (done < total && done - last < 44100))
            return;
        last = done;
        printed = true;
        std::fprintf(stderr, "\rorvex: rendering %.1f / %.1f s", done / 44100.0, total / 44100.0);
        std::fflush(stderr);
    }

private:
    bool shown;
    int64_t total;
    int64_t last = -44100;
    bool printed = false;
};

int renderCommand(int argc, char** argv)
{
    Arguments args = parseArguments(argc, argv, true);
    if (args.operands.size() > 1)
        throw UsageError("render takes at most one TRACK");
    if (args.output.empty())
        throw UsageError("render needs -o OUT.wav");
    if (!args.frames.empty() && !args.seconds.empty())
        throw UsageError("give --frames or --seconds, not both");
    SampleFormat format = SampleFormat::S16;
    if (args.format == "f32")
        format = SampleFormat::F32;
    else if (!args.format.empty() && args.format != "s16")
        throw UsageError("--format is s16 or f32, not \"" + args.format + "\"");
    int blockFrames = args.block.empty() ? blockFramesMaximum
                                         : static_cast<int>(wholeNumber(args.block, "--block", 1, blockFramesMaximum));
    int64_t limit = maxWavFrames(format);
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
    std::vector<unsigned char> header = wavHeader(format, static_cast<uint32_t>(frames));
    out.write(header.data(), header.size());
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
        if (format == SampleFormat::F32) {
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

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "render")
            return renderCommand(argc, argv);
        if (command == "compile")
            return compileCommand(argc, argv);
        if (command == "dump")
            return dumpCommand(argc, argv);
        if (command == "info")
            return infoCommand(argc, argv);
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(usageText, stdout);
            std::fputs(helpText, stdout);
            return 0;
        }
        throw UsageError(command.empty() ? "no command given" : "unknown command \"" + command + "\"");
    } catch (const UsageError& fault) {
        std::fprintf(stderr, "orvex: %s\n%s", fault.what(), usageText);
        return 2;
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "orvex: %s\n", fault.what());
        return 1;
    }
}
