/*
 * Plays a track on the sound device, from the arguments to the last frame. playCommand loads and
 * checks the track, hands over to live play if that was asked for, and otherwise runs a
 * PlaySession. Its run calls play again and again: each play opens a new engine, renders silently
 * up to the position, starts the sound and polls for ESC, faults, the loop's end and a changed
 * source. A Restart carries the position, and possibly a newly compiled track, into the next
 * round.
 */
#include "playcommand.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "channelselection.h"
#include "enginerender.h"
#include "levelmeter.h"
#include "playbackengine.h"
#include "loadedtrack.h"
#include "midi/liveplay.h"
#include "platform/keyinput.h"
#include "platform/sounderror.h"
#include "platform/thread.h"
#include "statusline.h"
#include "terminaltext.h"
#include "tracktime.h"
#include "watchedfile.h"

namespace OrvexTool {

// The number is how many values an option takes. The list is built during static initialization,
// so livePlayOptions must not rely on globals of other source files.
const std::vector<OptionRule> playOptions = [] {
    std::vector<OptionRule> options = {
        {"--start", 1}, {"--loop", 2}, {"--solo", 1}, {"--mute", 1}, {"--watch", 0}, {"--mini", 0},
    };
    std::vector<OptionRule> live = livePlayOptions();
    options.insert(options.end(), live.begin(), live.end());
    return options;
}();

namespace {

constexpr int pollMilliseconds = 10;
constexpr int displayMilliseconds = 50;
constexpr int watchMilliseconds = 250;
constexpr int64_t tailFrames = 4 * 44100; // as render: the track ends 4 s after its last event
constexpr int meterWidth = 16;
constexpr int maxBlockFrames = 8820;
constexpr int64_t soundBufferFrames = 8820; // the Player's looping buffer, 0.2 s

// What a session ends with.
enum class Ending { Stopped, Finished, Restart };

// What the arguments ask for, unchanged during the session; the loop is the frames from loopStart
// up to loopEnd.
struct PlayPlan {
    std::string path; // empty: the embedded track
    std::string solo, mute;
    bool loop = false;
    int64_t loopStart = 0, loopEnd = 0;
    bool mini = false;
};

// Keeps references to the plan and the device, so both must outlive it; the track is its own and
// is replaced when a new version is accepted.
class PlaySession {
public:
    PlaySession(const PlayPlan& plan, LoadedTrack track, Orvex::Platform::SoundDevice& device)
        : plan(plan), track(std::move(track)), device(device)
    {
    }
    // Plays from `from` until ESC, the end, or (returning Restart) a loop's return or a new
    // version of the watched source; `from` is then where to go on.
    int run(int64_t from, bool watching);

private:
    Ending play(int64_t& position, WatchedFile* watched);
    bool renderAhead(PlaybackEngine& engine, int64_t frames);
    std::string status(int64_t position, LevelMeter& meter) const;
    void reload();

    const PlayPlan& plan;
    LoadedTrack track;
    Orvex::Platform::SoundDevice& device;
    Orvex::Platform::KeyInput keys;
    StatusLine line;
    std::unique_ptr<LoadedTrack> pending; // a new version of the watched source, compiled
    int64_t total = 0;
};

// The mini variant ends the process without a word where the player variant's checks
// throw; a track that meets such a check as it plays is refused for it.
void checkForMini(const LoadedTrack& track, bool mini)
{
    // Only the first fault is named; without --mini the block is not examined here.
    std::vector<std::string> faults = mini ? playbackFaults(track.block) : std::vector<std::string>();
    if (!faults.empty())
        throw Rejected(track.name + ": --mini would end without a word where this track fails (" + faults[0] +
                       "); play it without --mini to hear up to there");
}

int64_t trackLength(const TrackBlock& block)
{
    // A last event at frame 88200 gives 88200 + 176400 = 264600 frames; a track without events, or
    // with a negative last time, gets the tail alone.
    std::vector<int64_t> times = playedEventTimes(block);
    return (times.empty() ? 0 : std::max<int64_t>(times.back(), 0)) + tailFrames;
}

// The frames before `frames` rendered silently, in blocks as large as the engine takes;
// false when ESC came first.
bool PlaySession::renderAhead(PlaybackEngine& engine, int64_t frames)
{
    for (int64_t done = 0; done < frames;) {
        int n = static_cast<int>(std::min<int64_t>(maxBlockFrames, frames - done));
        engine.skip(n);
        done += n;
        if (keys.escapePressed())
            return false;
        // True once for each 10 s mark passed: with blocks of 8820 frames, at every 50th block.
        if (done % (10 * 44100) < n)
            line.show("rendering up to " + timeText(frames, track.details.timing) + " ... " +
                      timeText(done, track.details.timing));
    }
    return true;
}

std::string PlaySession::status(int64_t position, LevelMeter& meter) const
{
    int left, right;
    meter.takePeaks(left, right);
    std::string text = timeText(position, track.details.timing) + " / " + timeText(total, SourceTiming());
    if (plan.loop)
        text += " (loop " + timeText(plan.loopStart, SourceTiming()) + " - " + timeText(plan.loopEnd, SourceTiming()) +
                ")";
    return text + "  " + LevelMeter::bars(left, right, meterWidth);
}

// Compiles the watched source again while the old version plays; the engine's check waits
// until that has stopped.
void PlaySession::reload()
{
    // pending is assigned only after the load succeeds, so a faulty source leaves it empty and
    // play goes on undisturbed.
    try {
        std::vector<std::string> warnings;
        pending = std::make_unique<LoadedTrack>(loadTrack(plan.path, false, &warnings));
        for (const std::string& warning : warnings)
            line.message(warning);
    } catch (const std::exception& fault) {
        line.message(std::string(fault.what()) + " (playing on with the last good version)");
    }
}

Ending PlaySession::play(int64_t& position, WatchedFile* watched)
{
    total = trackLength(track.block);
    std::unique_ptr<PlaybackEngine> player;
    LevelMeter meter;
    try {
        // A new engine starts at frame 0, so everything before the position is rendered first to
        // bring its notes and controllers to the state they have there.
        player = plan.mini ? openMiniPlayback(track.bytes.data(), track.bytes.size(), device)
                           : openFullPlayback(track.bytes.data(), track.bytes.size(), device);
        if (!renderAhead(*player, position))
            return Ending::Stopped;
        player->start(meter);
    } catch (const EngineError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    // The meter counts from the start of this play, so the frame where it began is added to its
    // count.
    const int64_t from = position;
    // The display starts with its interval already full, so the status shows on the first pass,
    // while the first look at the watched file waits 250 ms.
    int sinceDisplay = displayMilliseconds, sinceWatch = 0;
    for (;;) {
        // With 44100 frames written, 35280 count as heard; until the buffer has been filled once,
        // the position stays at its start.
        Orvex::Platform::sleepMilliseconds(pollMilliseconds);
        // What the device has played: what it was given, less the buffer still to play.
        position = from + std::max<int64_t>(0, meter.framesWritten() - soundBufferFrames);
        if (keys.escapePressed())
            return Ending::Stopped;
        if (const char* failure = player->failure())
            throw Rejected(track.name + ": " + oneLine(failure));
        // Checked only once per poll, so playing can run slightly past loopEnd before it returns;
        // the next play then renders silently up to loopStart again.
        if (plan.loop && position >= plan.loopEnd) {
            position = plan.loopStart;
            return Ending::Restart;
        }
        if (!plan.loop && position >= total)
            return Ending::Finished;
        if ((sinceDisplay += pollMilliseconds) >= displayMilliseconds) {
            sinceDisplay = 0;
            line.show(status(position, meter));
        }
        if (watched && (sinceWatch += pollMilliseconds) >= watchMilliseconds) {
            sinceWatch = 0;
            if (watched->changed()) {
                reload();
                // Without a pending version the reload failed, and this engine plays on.
                if (pending)
                    return Ending::Restart;
            }
        }
    }
}

int PlaySession::run(int64_t from, bool watching)
{
    std::unique_ptr<WatchedFile> watched;
    if (watching)
        watched = std::make_unique<WatchedFile>(plan.path);
    int64_t position = from;
    for (;;) {
        // play leaves in position the frame to go on from: the loop's start after a loop's return,
        // or the frame reached when a new version came.
        Ending ending = play(position, watched.get());
        if (ending != Ending::Restart)
            break;
        if (pending) {
            // The old version's Synth is gone: the new one may load now.
            try {
                // Every step that can refuse the new version works on pending, and track is
                // replaced only after all of them, so a refusal leaves the old version whole.
                applySoloAndMute(*pending, plan.solo, plan.mute);
                checkTrack(*pending);
                checkForMini(*pending, plan.mini);
                track = std::move(*pending);
                line.message(track.name + ": new version, playing on from " +
                             timeText(position, track.details.timing));
            } catch (const std::exception& fault) {
                line.message(std::string(fault.what()) + " (playing on with the last good version)");
            }
            // Emptied after a refusal too, or the next loop's return would take up the same
            // version again.
            pending.reset();
        }
    }
    // ESC and the end of the track both give 0; failures leave as exceptions instead.
    line.finish();
    return 0;
}

} // namespace

int playCommand(const Arguments& args)
{
    if (args.operands.size() > 1)
        throw UsageError("play takes at most one TRACK or SOURCE");
    PlayPlan plan;
    plan.path = args.operands.empty() ? std::string() : args.operands[0];
    plan.solo = args.value("--solo");
    plan.mute = args.value("--mute");
    plan.mini = args.given("--mini");
    bool watching = args.given("--watch");
    if (watching && (plan.path.empty() || plan.path == "-"))
        throw UsageError("--watch needs a SOURCE file to watch");

    LoadedTrack track = loadTrack(plan.path);
    applySoloAndMute(track, plan.solo, plan.mute);
    // Comes after solo and mute, so that the check sees the block as it will be played.
    checkForMini(track, plan.mini);
    // Refers into track, so every time must be read before track is moved away below.
    const SourceTiming& timing = track.details.timing;
    int64_t start = args.given("--start") ? trackTime(args.value("--start"), timing, "--start") : 0;
    if (livePlayAsked(args))
        return playLive(args, std::move(track), start);
    if (args.given("--loop")) {
        const std::vector<std::string>& loop = args.options.at("--loop");
        plan.loop = true;
        plan.loopStart = trackTime(loop[0], timing, "--loop");
        plan.loopEnd = trackTime(loop[1], timing, "--loop");
        if (plan.loopEnd <= plan.loopStart)
            throw UsageError("--loop A B needs B after A");
        // A given --start is kept even outside the loop: before it, the track plays into the loop;
        // at or past its end, the first poll jumps back to loopStart.
        if (!args.given("--start"))
            start = plan.loopStart;
    }

    Orvex::Platform::SoundDevice* opened = nullptr;
    Orvex::Platform::openSystemSoundDevice(&opened);
    // The device is declared before the session, so it is destroyed after it.
    std::unique_ptr<Orvex::Platform::SoundDevice> device(opened);
    // A device that failed to open is still used: the session runs as usual, only without sound.
    if (int reason = device->openError)
        std::fprintf(stderr, "orvex: no sound device (%s): playing silently\n",
                     Orvex::Platform::soundErrorDescription(reason));
    PlaySession session(plan, std::move(track), *device);
    return session.run(start, watching);
}

} // namespace OrvexTool
