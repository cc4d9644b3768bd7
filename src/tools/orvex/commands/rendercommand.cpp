/*
 * Turns the arguments of a render into one or more WAV files. renderCommand gathers the settings
 * into one WavPlan, loads the track, and calls renderWav for the -o file and then for each stem.
 * renderWav first asks levelFactor for the gain, which can cost a whole measuring render, and then
 * passes each block through the gain, the figures and the sample conversion to the output. The
 * output is committed only after the last block, and errors leave as exceptions.
 */
#include "commands/rendercommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/channelselection.h"
#include "commands/loadedtrack.h"
#include "commands/loudnessmeter.h"
#include "commands/outputgain.h"
#include "commands/outputtarget.h"
#include "commands/progress.h"
#include "commands/renderstats.h"
#include "commands/tracktime.h"
#include "commands/trackrender.h"
#include "format/systemfile.h"
#include "format/terminaltext.h"
#include "format/trackblock.h"
#include "shared/wavheader.h"

namespace OrvexTool {

const std::vector<OptionRule> renderOptions = {
    {"-o", 1},       {"--frames", 1}, {"--seconds", 1}, {"--start", 1}, {"--end", 1},     {"--block", 1},
    {"--format", 1}, {"--mini", 0},   {"--solo", 1},    {"--mute", 1},  {"--quiet", 0},   {"--stats", 0},
    {"--threads", 1}, {"--stems", 1}, {"--gain", 1},    {"--normalize", 1},
};

namespace {

// 0.2 s at 44,100 Hz. It is the ceiling of --block and also sizes the sample buffers in renderWav,
// so the two have to change together.
constexpr int blockFramesMaximum = 8820;
constexpr int64_t tailFrames = 4 * 44100; // the default length runs 4 s past the last event
constexpr int64_t threadsMaximum = 64;

// How each WAV of the command is made.
struct WavPlan {
    RenderSettings settings;
    Stretch stretch;
    Orvex::WavFormat format;
    LevelChange change;
    bool stats;
    std::FILE* figures; // where --stats prints: stdout, or stderr while the WAV goes there
    bool progress;
};

void warn(const std::string& text) { std::fprintf(stderr, "orvex: warning: %s\n", terminalText(text).c_str()); }

// Gives the stretch in track frames, with the end exclusive. A length counts from --start, --end
// is a time in the track, and without either the stretch runs to the track's default end. `limit`
// is the most frames the chosen WAV format can hold.
Stretch stretchOf(const Arguments& args, const LoadedTrack& track, int64_t limit)
{
    if (!args.value("--frames").empty() && !args.value("--seconds").empty())
        throw UsageError("give --frames or --seconds, not both");
    bool lengthGiven = args.given("--frames") || args.given("--seconds");
    if (lengthGiven && args.given("--end"))
        throw UsageError("give --end or a length (--frames, --seconds), not both");
    const SourceTiming& timing = track.details.timing;
    int64_t start = args.given("--start") ? trackTime(args.value("--start"), timing, "--start") : 0;
    // -1 stands for no length given, because 0 is a valid length and makes an empty WAV.
    int64_t length = -1;
    if (args.given("--frames"))
        length = wholeNumber(args.value("--frames"), "--frames", 0, limit);
    if (args.given("--seconds")) {
        std::string text = args.value("--seconds");
        char* end = nullptr;
        double seconds = std::strtod(text.c_str(), &end);
        // *end refuses trailing text such as "5x". The negated comparison also refuses NaN, for
        // which every comparison is false, and infinity fails against the limit.
        if (*end || !(seconds >= 0) || seconds * 44100.0 > static_cast<double>(limit))
            throw UsageError("--seconds takes a length from 0 up to a WAV file's limit, not \"" + text + "\"");
        length = std::llround(seconds * 44100.0);
    }
    std::vector<int64_t> times = playedEventTimes(track.block);
    // The last entry is taken as the latest event, so the times have to come in ascending order.
    // An event at frame 441,000 (10 s) puts the end at 617,400 (14 s); a track without events
    // still gets the 4 s of tail.
    const int64_t trackEnd = (times.empty() ? 0 : std::max<int64_t>(times.back(), 0)) + tailFrames;
    if (start >= trackEnd)
        warn("--start " + timeText(start, timing) + " lies past the end of the track, " + timeText(trackEnd, timing) +
             " (its last event plus 4 s): " +
             (length >= 0 || args.given("--end") ? "only the tails of voices and effects remain" : "the WAV is empty"));
    int64_t end;
    if (length >= 0) {
        end = start + length;
    } else if (args.given("--end")) {
        end = trackTime(args.value("--end"), timing, "--end");
        if (end < start)
            throw UsageError("--end lies before --start");
    } else {
        // A start past the default end gives an empty stretch instead of a negative one.
        end = std::max(start, trackEnd);
    }
    // The given lengths were held to the limit when they were read; this catches a stretch that
    // comes from --end or from the track itself.
    if (end - start > limit)
        throw Rejected(track.name + ": the stretch to render is longer than a WAV file can hold");
    return {start, end};
}

// The factor of the plan's level change; --normalize renders the track once to measure it.
float levelFactor(const LoadedTrack& track, const WavPlan& plan, std::string& note)
{
    // `note` stays empty when the level is not changed. Otherwise renderWav prints it with the
    // figures and quotes it in the clipping warning.
    const LevelChange& change = plan.change;
    if (change.kind == LevelChange::None)
        return 1.0f;
    if (change.kind == LevelChange::Gain) {
        float factor = decibelFactor(change.decibels);
        note = "gain: " + factorText(factor);
        return factor;
    }
    float peak = 0;
    LoudnessMeter loudness;
    // The measuring pass uses the settings and the stretch of the render that follows, so that the
    // factor fits the samples that get written.
    TrackRender measure(track, plan.settings);
    Progress progress(plan.progress, plan.stretch.end);
    measure.run(
        plan.stretch,
        [&](const RenderedPart& part) {
            if (change.kind == LevelChange::Loudness) {
                loudness.add(part.stereo, part.frames);
                return;
            }
            // Without the check a single infinity would become the peak, and the factor would be
            // worked out from it.
            for (int i = 0; i < 2 * part.frames; ++i)
                if (std::isfinite(part.stereo[i]))
                    peak = std::max(peak, std::fabs(part.stereo[i]));
        },
        progress);
    double measured = change.kind == LevelChange::Loudness ? loudness.integrated() : peak;
    float factor = normalizingFactor(change, measured);
    char text[128];
    // A factor of 0 means that there was no level to normalize from. Multiplying by it would wipe
    // out the samples, so 1 is returned, and the empty note keeps a gain line out of the figures.
    if (factor == 0) {
        warn(track.name + ": --normalize: the render is silent" +
             (change.kind == LevelChange::Loudness ? " or shorter than 0.4 s" : "") + "; it is written unchanged");
        return 1.0f;
    }
    // The measured loudness is printed as it is, while the peak is a linear magnitude and is
    // converted here: 0.5 reads as -6.02 dBFS.
    if (change.kind == LevelChange::Loudness)
        std::snprintf(text, sizeof text, " (from %.2f LUFS to %.2f LUFS)", measured, change.decibels);
    else
        std::snprintf(text, sizeof text, " (from a peak of %.2f dBFS to %.2f dBFS)", 20.0 * std::log10(measured),
                      change.decibels);
    note = "gain: " + factorText(factor) + text;
    return factor;
}

// Renders the plan's stretch of the track into the WAV file `output` ("-": standard output).
void renderWav(const LoadedTrack& track, const WavPlan& plan, const std::string& output)
{
    std::string gainNote;
    // Any measuring render happens here, before the OutputTarget exists, so an exception during it
    // never reaches the output.
    const float factor = levelFactor(track, plan, gainNote);
    TrackRender render(track, plan.settings);
    OutputTarget out(output);
    unsigned char header[Orvex::wavHeaderCapacity];
    // The header states the frame count before any sample exists, so the output is written
    // strictly front to back, as a pipe on standard output needs. The render must then deliver
    // exactly end - start frames. stretchOf has held that number to the format's limit.
    out.write(header,
              Orvex::writeWavHeader(header, plan.format, static_cast<uint32_t>(plan.stretch.end - plan.stretch.start)));
    std::vector<float> scaled(2 * blockFramesMaximum);
    std::vector<int16_t> pcm(2 * blockFramesMaximum);
    Progress progress(plan.progress, plan.stretch.end);
    RenderStats stats;
    render.run(
        plan.stretch,
        [&](const RenderedPart& part) {
            const float* kept = part.stereo;
            const size_t count = 2 * static_cast<size_t>(part.frames);
            // The level change is one float product per sample; a factor of 1 keeps the bits.
            if (factor != 1.0f) {
                for (size_t i = 0; i < count; ++i)
                    scaled[i] = kept[i] * factor;
                kept = scaled.data();
            }
            // Counted after the gain and before the 16-bit conversion, so the figures describe the
            // samples that are about to be converted, including those that will clip.
            stats.addBlock(kept, part.frames, part.at, part.voices);
            if (plan.format == Orvex::WavFormat::Float32) {
                out.write(kept, sizeof(float) * count);
            } else {
                render.toS16(kept, pcm.data(), count);
                out.write(pcm.data(), sizeof(int16_t) * count);
            }
        },
        progress);
    // An exception from the render or a write passes this line by, and the output stays
    // uncommitted.
    out.commit();
    std::string name = output == "-" ? "standard output" : output;
    // Only a changed level brings this warning, and only for 16 bits, since float samples beyond 1
    // are stored as they are.
    if (factor != 1.0f && plan.format == Orvex::WavFormat::Pcm16 && stats.clippedSamples > 0)
        warn(name + ": with the " + gainNote + ", " + std::to_string(stats.clippedSamples) +
             " samples clip in 16 bits; give less gain, or --format f32");
    // With --stats the printed figures already carry this count.
    if (stats.nonFiniteSamples > 0 && !plan.stats)
        warn(name + ": " + std::to_string(stats.nonFiniteSamples) +
             " samples are not finite (NaN or infinity); --stats tells from when and which channel");
    if (!plan.stats)
        return;
    std::string source;
    if (stats.nonFiniteSamples > 0) {
        // Looked up only when such a sample was found. A negative result leaves `source` empty,
        // and print then names the sum of the channels.
        int chain = nonFiniteSource(track, plan.settings, plan.stretch, stats.firstNonFiniteFrame);
        if (chain >= 0)
            source = channelLabel(chain, track.details.channelNames);
    }
    if (!gainNote.empty())
        std::fprintf(plan.figures, "%s\n", gainNote.c_str());
    stats.print(plan.figures, source);
}

// Makes the stems' directory when it does not exist yet.
void stemDirectory(const std::string& dir)
{
    std::error_code fault;
    if (std::filesystem::is_directory(dir, fault))
        return;
    if (std::filesystem::exists(dir, fault))
        throw FileError(dir + ": not a directory (--stems takes a directory for the WAV files)");
    // Only the last directory of the path is made, so its parent must exist. The call can also
    // return false without setting an error, hence the fallback text.
    if (!std::filesystem::create_directory(dir, fault))
        throw FileError(dir + ": " + (fault ? fault.message() : std::string("cannot be made")));
}

} // namespace

int renderCommand(const Arguments& args)
{
    if (args.operands.size() > 1)
        throw UsageError("render takes at most one TRACK or SOURCE");
    std::string output = args.value("-o");
    std::string stems = args.value("--stems");
    if (output.empty() && stems.empty())
        throw UsageError("render needs -o OUT.wav (or -o - for standard output), or --stems DIR");
    if (!stems.empty() && (args.given("--solo") || args.given("--mute")))
        throw UsageError("--stems renders every channel solo: give it without --solo and --mute");
    // Refused before the track is loaded or any output opened.
    if (!output.empty())
        refuseOutputOntoInput(output, args.operands.empty() ? std::string() : args.operands[0]);
    WavPlan plan;
    std::string formatName = args.value("--format");
    plan.format = Orvex::WavFormat::Pcm16;
    if (formatName == "f32")
        plan.format = Orvex::WavFormat::Float32;
    else if (!formatName.empty() && formatName != "s16")
        throw UsageError("--format is s16 or f32, not \"" + formatName + "\"");
    plan.settings.blockFrames =
        args.given("--block") ? static_cast<int>(wholeNumber(args.value("--block"), "--block", 1, blockFramesMaximum))
                              : blockFramesMaximum;
    plan.settings.mini = args.given("--mini");
    plan.settings.threads =
        args.given("--threads") ? static_cast<int>(wholeNumber(args.value("--threads"), "--threads", 1, threadsMaximum))
                                : 1;
    plan.change = levelChange(args);
    plan.stats = args.given("--stats");
    // The choice holds for the stems as well: with both -o - and --stems, their figures go to
    // stderr too.
    plan.figures = output == "-" ? stderr : stdout;
    plan.progress = !args.given("--quiet") && isTerminal(stderr);

    LoadedTrack track = loadTrack(args.operands.empty() ? std::string() : args.operands[0]);
    applySoloAndMute(track, args.value("--solo"), args.value("--mute"));
    // A stereo frame takes 4 bytes in s16 and 8 in f32, so the limit depends on the format chosen
    // above.
    plan.stretch = stretchOf(args, track, Orvex::maxWavFrames(plan.format));
    if (!output.empty()) {
        if (plan.stats && !stems.empty())
            std::fprintf(plan.figures, "%s:\n", output == "-" ? "standard output" : output.c_str());
        renderWav(track, plan, output);
    }
    if (stems.empty())
        return 0;
    // Each stem is exactly `render --solo CH` of its channel with the same options.
    std::vector<std::pair<int, std::string>> channels = stemChannels(track);
    stemDirectory(stems);
    for (const auto& stem : channels) {
        // applySoloAndMute changes the track it is given, so each stem starts from a fresh copy.
        // The plan's stretch is shared, which gives all stems the same length and start.
        LoadedTrack solo = track;
        applySoloAndMute(solo, std::to_string(stem.first), "");
        std::string path = stems + "/" + stem.second + ".wav";
        if (plan.stats)
            std::fprintf(plan.figures, "%s:\n", path.c_str());
        // The level is worked out inside renderWav, so --normalize measures and scales each stem
        // by itself, and the stems do not keep their relative levels.
        renderWav(solo, plan, path);
    }
    return 0;
}

} // namespace OrvexTool
