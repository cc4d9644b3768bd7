/*
 * Converts between the times a user types and the track's frames at 44100 a second. trackTime()
 * takes plain seconds or bar:beat, tells them apart by the colon, and throws UsageError for text
 * it can't place. plainNumber() parses each number and answers -1 for bad text, which the range
 * checks then reject. timeText() goes the other way.
 */
#include "commands/tracktime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/arguments.h"

namespace OrvexTool {

namespace {

constexpr double framesPerSecond = 44100.0;
constexpr double longestTime = 1e6; // seconds; far beyond any track, and exact in frames

// A number >= 0 written in full, or -1.
double plainNumber(const std::string& text)
{
    // Signs, exponents, hex and "inf" are turned away here, since strtod would accept them.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return -1;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // A second point leaves text unread ("1.2.3" stops at ".3"), and too many digits overflow to
    // infinity.
    return *end || !std::isfinite(value) ? -1 : value;
}

} // namespace

int64_t trackTime(const std::string& text, const SourceTiming& timing, const char* option)
{
    size_t colon = text.find(':');
    double seconds;
    if (colon == std::string::npos) {
        seconds = plainNumber(text);
    } else {
        if (!timing.tempoStated)
            throw UsageError(std::string(option) + " " + text +
                             ": a time as bar:beat needs a source that states its tempo; give seconds");
        double bar = plainNumber(text.substr(0, colon));
        double beat = plainNumber(text.substr(colon + 1));
        // With 4 beats to the bar, 4.99 passes and 5 does not.
        if (bar < 1 || beat < 1 || bar != std::floor(bar) || beat >= timing.beatsPerBar + 1)
            throw UsageError(std::string(option) + " takes bar:beat from 1:1 with beats 1 up to " +
                             std::to_string(timing.beatsPerBar) + ".., not \"" + text + "\"");
        // As the patterns place their rows, so that a bar starts on the frame of its first row.
        double rows = ((bar - 1) * timing.beatsPerBar + (beat - 1)) * static_cast<double>(timing.rowsPerBeat);
        // At tempo 120 with 4 beats to the bar, 17:1 is 64 beats on, so 64 * 22050 = frame
        // 1411200.
        double frames = rows * (60.0 * framesPerSecond) / (timing.tempo * static_cast<double>(timing.rowsPerBeat));
        seconds = frames / framesPerSecond;
        if (seconds <= longestTime)
            return std::llround(frames);
    }
    // Written as a negation so that NaN fails too.
    if (!(seconds >= 0) || seconds > longestTime)
        throw UsageError(std::string(option) + " takes seconds (as in 12.5) or bar:beat (as in 17:1), not \"" +
                         text + "\"");
    return std::llround(seconds * framesPerSecond);
}

std::string timeText(int64_t frame, const SourceTiming& timing)
{
    double seconds = static_cast<double>(frame) / framesPerSecond;
    int minutes = static_cast<int>(seconds / 60);
    char text[64];
    std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
    std::string out = text;
    if (timing.tempoStated) {
        double beats = seconds * timing.tempo / 60.0;
        // Both casts round down: 32 seconds at tempo 120 is 64 beats, shown as bar 17:1.
        long long bar = static_cast<long long>(beats / timing.beatsPerBar);
        int beat = static_cast<int>(beats - static_cast<double>(bar) * timing.beatsPerBar);
        std::snprintf(text, sizeof text, " bar %lld:%d", bar + 1, beat + 1);
        out += text;
    }
    return out;
}

} // namespace OrvexTool
