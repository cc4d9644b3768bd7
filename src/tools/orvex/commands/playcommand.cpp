#include "commands/playcommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "commands/channelselection.h"
#include "commands/enginecue.h"
#include "engines/enginerender.h"
#include "engines/nonfinitescan.h"
#include "commands/levelmeter.h"
#include "commands/liveeventsource.h"
#include "commands/loadedtrack.h"
#include "midi/liveplay.h"
#include "platform/keyinput.h"
#include "commands/playdevice.h"
#include "platform/thread.h"
#include "commands/statusline.h"
#include "commands/streamingplayback.h"
#include "format/systemfile.h"
#include "format/terminaltext.h"
#include "commands/tracktime.h"
#include "commands/transportkeys.h"
#include "commands/watchedfile.h"

namespace OrvexTool {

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
constexpr int64_t plainStepFrames = 5 * 44100; // a move without a tempo
constexpr int meterWidth = 16;
constexpr int maxBlockFrames = 8820;

// What a session ends with.
enum class Ending { Stopped, Finished };

struct PlayPlan {
    std::string path; // empty: the embedded track
    std::string solo, mute;
    bool loop = false;
    int64_t loopStart = 0, loopEnd = 0;
    bool mini = false;
};

// The channels muted and soloed while the track plays: --solo and --mute, then the keys.
struct ChannelChoice {
    std::set<int> solo, mute;

    // Adds the channels, or takes them out when all of them are in already.
    static void toggle(std::set<int>& chosen, const std::set<int>& channels)
    {
        const bool all = std::includes(chosen.begin(), chosen.end(), channels.begin(), channels.end());
        for (int channel : channels)
            all ? (void)chosen.erase(channel) : (void)chosen.insert(channel);
    }
    static std::string text(const std::set<int>& channels)
    {
        std::string list;
        for (int channel : channels)
            list += (list.empty() ? "" : ",") + std::to_string(channel);
        return list;
    }
};

class PlaySession {
public:
    // `sources` play into the track while it plays.
    PlaySession(const PlayPlan& plan, LoadedTrack track, Orvex::Platform::SoundDevice& device,
                std::vector<std::unique_ptr<LiveEventSource>> sources)
        : plan(plan), track(std::move(track)), device(device), loop(plan.loop), loopStart(plan.loopStart),
          loopEnd(plan.loopEnd), sources(std::move(sources))
    {
        if (!plan.solo.empty())
            choice.solo = channelList(plan.solo, this->track.details, "--solo");
        if (!plan.mute.empty())
            choice.mute = channelList(plan.mute, this->track.details, "--mute");
    }
    // The sources stop before the stream and their queues go.
    ~PlaySession()
    {
        for (std::unique_ptr<LiveEventSource>& source : sources)
            source->stop();
    }
    // Plays from `from` until ESC or q, or the end when it does not loop.
    int run(int64_t from, bool watching);

private:
    Ending play(int64_t from, WatchedFile* watched);
    bool renderAhead(EngineRender& engine, int64_t frames);
    std::unique_ptr<EngineRender> load(const std::vector<unsigned char>& bytes) const;
    // The block as it plays: the track with the chosen channels muted.
    std::vector<unsigned char> playedBytes() const;
    // Returns false for Stop.
    bool obey(const TransportCommand& command, int64_t position);
    void jumpTo(int64_t target);
    void follow(const std::string& announcement);
    void setLoop(bool on, int64_t start = 0, int64_t end = 0);
    void keepLoopReturnReady();
    int64_t barFrames() const;
    std::string status(int64_t position);
    void reportNonFinite(int64_t position, const float* peaks);
    // Where the first sample that is not finite lies in a call rendered ahead of the music.
    void noteNonFinite(EngineRender& engine, const float* stereo, int64_t at, int frames);
    void reload();

    const PlayPlan& plan;
    LoadedTrack track; // as loaded, without the keys' mutes
    Orvex::Platform::SoundDevice& device;
    Orvex::Platform::KeyInput keys;
    TransportKeys transport;
    StatusLine line;
    ChannelChoice choice;
    bool loop;
    int64_t loopStart, loopEnd;
    int64_t total = 0;
    bool nonFiniteReported = false; // once per session
    int64_t firstNonFiniteFrame = -1; // found while rendering ahead, with its chain
    int firstNonFiniteChain = -1;
    int64_t jumpTarget = -1; // where the last jump goes, until its engine takes over
    int switchesSeen = 0;
    std::string announcement; // said when the next engine takes over
    // What the streaming thread calls into goes before it, the engines that reach it after.
    LevelMeter meter;
    std::vector<std::unique_ptr<LiveEventQueue>> queues; // one for each source
    std::unique_ptr<StreamingPlayback> stream;
    std::unique_ptr<EngineCue> cue;     // a new version, changed mutes or a jump
    std::unique_ptr<EngineCue> loopCue; // the engine waiting at the loop's start
    std::vector<std::unique_ptr<LiveEventSource>> sources;
};

// The mini variant ends the process without a word where the player variant's checks
// throw; a track that meets such a check as it plays is refused for it.
void checkForMini(const LoadedTrack& track, bool mini)
{
    std::vector<std::string> faults = mini ? playbackFaults(track.block) : std::vector<std::string>();
    if (!faults.empty())
        throw Rejected(track.name + ": --mini would end without a word where this track fails (" + faults[0] +
                       "); play it without --mini to hear up to there");
}

int64_t trackLength(const TrackBlock& block)
{
    std::vector<int64_t> times = playedEventTimes(block);
    return (times.empty() ? 0 : std::max<int64_t>(times.back(), 0)) + tailFrames;
}

std::unique_ptr<EngineRender> PlaySession::load(const std::vector<unsigned char>& bytes) const
{
    auto engine = plan.mini ? loadMiniEngine(bytes.data(), bytes.size()) : loadFullEngine(bytes.data(), bytes.size());
    engine->reserveLiveVoices(64);
    return engine;
}

std::vector<unsigned char> PlaySession::playedBytes() const
{
    LoadedTrack played = track;
    applySoloAndMute(played, ChannelChoice::text(choice.solo), ChannelChoice::text(choice.mute));
    return played.bytes;
}

// The frames before `frames` rendered silently, in blocks as large as the engine takes;
// false when ESC came first.
bool PlaySession::renderAhead(EngineRender& engine, int64_t frames)
{
    std::vector<float> scratch(2 * maxBlockFrames);
    for (int64_t done = 0; done < frames;) {
        int n = static_cast<int>(std::min<int64_t>(maxBlockFrames, frames - done));
        engine.render(scratch.data(), n);
        noteNonFinite(engine, scratch.data(), done, n);
        done += n;
        if (keys.escapePressed())
            return false;
        if (done % (10 * 44100) < n)
            line.show("rendering up to " + timeText(frames, track.details.timing) + " ... " +
                      timeText(done, track.details.timing));
    }
    return true;
}

int64_t PlaySession::barFrames() const
{
    const SourceTiming& timing = track.details.timing;
    if (!timing.tempoStated)
        return plainStepFrames;
    return std::llround(timing.beatsPerBar * 60.0 * 44100.0 / timing.tempo);
}

std::string PlaySession::status(int64_t position)
{
    int left, right;
    meter.takePeaks(left, right);
    float peaks[chainCount];
    stream->takeChainPeaks(peaks);
    std::string text = timeText(position, track.details.timing) + " / " + timeText(total, SourceTiming());
    if (loop)
        text += " (loop " + timeText(loopStart, SourceTiming()) + " - " + timeText(loopEnd, SourceTiming()) + ")";
    text += "  " + LevelMeter::bars(left, right, meterWidth) + "  " + LevelMeter::chainLevels(peaks, chainCount);
    reportNonFinite(position, peaks);
    if (stream->paused())
        text += "  paused";
    const std::string prompt = transport.prompt();
    return prompt.empty() ? text : text + "  " + prompt;
}

void PlaySession::noteNonFinite(EngineRender& engine, const float* stereo, int64_t at, int frames)
{
    if (firstNonFiniteFrame >= 0)
        return;
    const int first = firstNonFinite(stereo, 2 * frames);
    if (first < 0)
        return;
    int frame;
    firstNonFiniteChain = engine.nonFiniteChain(frames, frame);
    firstNonFiniteFrame = at + (firstNonFiniteChain >= 0 ? frame : first / 2);
}

// Samples that are not finite, told once on a line of its own: when they began and the chain
// that gave them, as found while rendering ahead, or else about when the chains' peaks (the
// calls since the last look) first show them. Not finite is not loud: the conversion turns
// NaN into silence, so the meters cannot show it.
void PlaySession::reportNonFinite(int64_t position, const float* peaks)
{
    if (nonFiniteReported)
        return;
    int64_t from = firstNonFiniteFrame;
    int chain = firstNonFiniteChain;
    if (from < 0) {
        chain = 0;
        while (chain < chainCount && !std::isnan(peaks[chain]))
            chain++;
        if (chain == chainCount)
            return;
        from = position;
    }
    nonFiniteReported = true;
    line.message(track.name + ": samples that are not finite (NaN or infinity) from " +
                 (firstNonFiniteFrame < 0 ? "about " : "") + timeText(from, track.details.timing) + ", produced by " +
                 (chain >= 0 ? channelLabel(chain, track.details.channelNames) : "the sum of the channels") +
                 " (the sound device gets silence for NaN, full scale for infinity)");
}

// Compiles the watched source again while the old version plays on.
void PlaySession::reload()
{
    try {
        std::vector<std::string> warnings;
        LoadedTrack next = loadTrack(plan.path, false, &warnings);
        for (const std::string& warning : warnings)
            line.message(warning);
        checkTrack(next);
        checkForMini(next, plan.mini);
        track = std::move(next);
        total = trackLength(track.block);
        follow(track.name + ": new version, playing on from ");
    } catch (const std::exception& fault) {
        line.message(std::string(fault.what()) + " (playing on with the last good version)");
    }
}

// A new engine of the track as it now plays renders up to where the stream will be and
// takes over there; the loop's waiting engine is made again from it.
void PlaySession::follow(const std::string& said)
{
    announcement = said;
    jumpTarget = -1;
    cue.reset();
    cue = std::make_unique<EngineCue>(*stream, playedBytes(), plan.mini, EngineCue::Mode::Follow, 0);
    if (loop)
        setLoop(true, loopStart, loopEnd);
}

void PlaySession::jumpTo(int64_t target)
{
    jumpTarget = std::max<int64_t>(0, std::min(target, total));
    announcement.clear();
    cue.reset();
    cue = std::make_unique<EngineCue>(*stream, playedBytes(), plan.mini, EngineCue::Mode::Jump, jumpTarget);
}

void PlaySession::setLoop(bool on, int64_t start, int64_t end)
{
    loop = on;
    loopStart = start;
    loopEnd = end;
    loopCue.reset();
    stream->dropLoopReturn();
    stream->holdAt(on ? end : -1);
    keepLoopReturnReady();
}

// After each return an engine renders up to the loop's start again, off the stream's thread;
// until it stands there, the stream holds at the loop's end.
void PlaySession::keepLoopReturnReady()
{
    if (!loop)
        return;
    if (loopCue && loopCue->offered() && !stream->loopReturnWaiting())
        loopCue.reset();
    if (!loopCue)
        loopCue = std::make_unique<EngineCue>(*stream, playedBytes(), plan.mini, EngineCue::Mode::LoopReturn,
                                              loopStart, loopEnd);
}

bool PlaySession::obey(const TransportCommand& command, int64_t position)
{
    const int64_t from = jumpTarget >= 0 ? jumpTarget : position;
    switch (command.kind) {
    case TransportCommand::Stop:
        return false;
    case TransportCommand::Pause:
        stream->setPaused(!stream->paused());
        break;
    case TransportCommand::Back:
        jumpTo(from - barFrames());
        break;
    case TransportCommand::Forward:
        jumpTo(from + barFrames());
        break;
    case TransportCommand::Home:
        jumpTo(0);
        break;
    case TransportCommand::Loop:
        if (loop) {
            setLoop(false);
        } else {
            const int64_t start = position / barFrames() * barFrames();
            setLoop(true, start, start + barFrames());
        }
        break;
    case TransportCommand::Mute:
    case TransportCommand::Solo:
        try {
            const char* name = command.kind == TransportCommand::Mute ? "m" : "s";
            std::set<int> channels = channelList(command.channel, track.details, name);
            ChannelChoice::toggle(command.kind == TransportCommand::Mute ? choice.mute : choice.solo, channels);
            follow("");
        } catch (const std::exception& fault) {
            line.message(fault.what());
        }
        break;
    case TransportCommand::Help:
        line.message(TransportKeys::keyList);
        break;
    }
    return true;
}

Ending PlaySession::play(int64_t from, WatchedFile* watched)
{
    total = trackLength(track.block);
    try {
        std::unique_ptr<EngineRender> first = load(playedBytes());
        if (!renderAhead(*first, from))
            return Ending::Stopped;
        stream = std::make_unique<StreamingPlayback>(device, std::move(first), from);
        for (size_t i = 0; i < sources.size(); i++) {
            queues.push_back(std::make_unique<LiveEventQueue>(liveQueueCapacity));
            stream->addLiveEvents(*queues.back());
        }
        stream->start(&meter);
        for (size_t i = 0; i < sources.size(); i++)
            sources[i]->start(*queues[i]);
    } catch (const EngineError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    if (loop)
        setLoop(true, loopStart, loopEnd);
    int sinceDisplay = displayMilliseconds, sinceWatch = 0;
    for (;;) {
        Orvex::Platform::sleepMilliseconds(pollMilliseconds);
        const int64_t position = stream->heardPosition();
        unsigned char typed[64];
        const int count = keys.readTyped(typed, sizeof typed);
        for (const TransportCommand& command : transport.decode(typed, count))
            if (!obey(command, position))
                return Ending::Stopped;
        if (keys.escapePressed())
            return Ending::Stopped;
        const std::string failure = stream->failure();
        if (!failure.empty())
            throw Rejected(track.name + ": " + failure);
        stream->collect();
        if (cue) {
            cue->takeBackMissed();
            if (!cue->failure().empty()) {
                line.message(track.name + ": " + cue->failure() + " (playing on as before)");
                cue.reset();
            }
        }
        if (loopCue && !loopCue->failure().empty())
            throw Rejected(track.name + ": " + loopCue->failure());
        keepLoopReturnReady();
        if (stream->switches() != switchesSeen) {
            switchesSeen = stream->switches();
            if (!announcement.empty())
                line.message(announcement + timeText(stream->heardPosition(), track.details.timing));
            announcement.clear();
            jumpTarget = -1;
        }
        if (!loop && !stream->paused() && jumpTarget < 0 && position >= total)
            return Ending::Finished;
        if ((sinceDisplay += pollMilliseconds) >= displayMilliseconds) {
            sinceDisplay = 0;
            line.show(status(position));
        }
        if (watched && (sinceWatch += pollMilliseconds) >= watchMilliseconds) {
            sinceWatch = 0;
            if (watched->changed())
                reload();
        }
    }
}

int PlaySession::run(int64_t from, bool watching)
{
    std::unique_ptr<WatchedFile> watched;
    if (watching)
        watched = std::make_unique<WatchedFile>(plan.path);
    if (isTerminal(stdin) && isTerminal(stderr))
        line.message("? lists the keys; what changes is heard about 205 ms later (one call and the 0.2 s buffer)");
    play(from, watched.get());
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
    checkForMini(track, plan.mini);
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
        if (!args.given("--start"))
            start = plan.loopStart;
    }
    if (!plan.loop && start >= trackLength(track.block))
        std::fprintf(stderr, "orvex: warning: --start %s lies past the end of the track, %s (its last event plus 4 s): "
                             "nothing to play\n",
                     timeText(start, timing).c_str(), timeText(trackLength(track.block), timing).c_str());

    std::unique_ptr<Orvex::Platform::SoundDevice> device = openPlayDevice();
    PlaySession session(plan, std::move(track), *device, {});
    return session.run(start, watching);
}

} // namespace OrvexTool
