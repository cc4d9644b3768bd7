/*
 * Plays a track while MIDI messages and typed keys add events to it, and can write what was heard
 * as a track source. playLive prepares the block, loads it into one engine, renders up to the
 * start and hands the engine to a LivePlayback that reads two event queues. Its loop then turns
 * typed keys into events, passes the played ones to a recorder and shows the levels. The end has a
 * fixed order: release the notes, close the port, stop the stream, collect the last played events,
 * write the recording.
 */
#include "liveplay.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "commands/channelselection.h"
#include "engines/enginerender.h"
#include "commands/levelmeter.h"
#include "liveplayback.h"
#include "midicommands.h"
#include "midiportsource.h"
#include "commands/outputtarget.h"
#include "performancerecorder.h"
#include "platform/keyinput.h"
#include "commands/playdevice.h"
#include "platform/thread.h"
#include "commands/statusline.h"
#include "commands/tracktime.h"
#include "typedkeys.h"
#include "typedpiano.h"

namespace OrvexTool {

const char* const livePlayHelp =
    "\n"
    "Live play (docs/liveplay.md): with --midi or --keys, play runs until ESC or Ctrl-C (or q, without\n"
    "--keys), past the end of the track, and what comes in plays the track's sounds.\n"
    "  --midi [PORT]     MIDI from PORT (a number or a part of a name, as orvex midi-ports lists them;\n"
    "                    give SOURCE before it), or from a virtual port \"orvex in\" that other programs\n"
    "                    connect to. MIDI channel n plays instrument channel n - 1; note on and off with\n"
    "                    their key and velocity (velocity v plays as v / 255; a note on of velocity 0 is\n"
    "                    a note off); control change n with value v is controller n with value v:\n"
    "                    0..35 the patch's (1 osc1Detune, 6 osc1Level, 12 filter1Cutoff, 13\n"
    "                    filter1Resonance, ... as docs/trackformat.md lists them), and from a node's\n"
    "                    `controllers N` its parameters. Other messages are ignored and counted.\n"
    "  --midi-api alsa|jack  the ALSA sequencer or JACK (default: the ALSA sequencer, or JACK when\n"
    "                    /dev/snd/seq is missing, with a line saying so)\n"
    "  --keys            the computer keyboard as a piano: z s x d c v g b h n j m , l . ; / from C3 and\n"
    "                    q 2 w 3 e r 5 t 6 y 7 u i 9 o 0 p from C4; - and = move an octave down and up. A\n"
    "                    terminal reports no release: a note sounds 0.7 s from the last time its key\n"
    "                    came in, so a key held down holds its note through the key repeat\n"
    "  --channel CH      the instrument channel the keys play (default 0), or that every MIDI channel\n"
    "                    plays (default: each its own); a number or a patch name\n"
    "  --no-track-events play only what comes in (default: the track's own events play along)\n"
    "  --latency MS      2..200 (default 20): calls of MS/4, rendered three calls ahead of the device,\n"
    "                    whose own buffer holds MS/2, so a note sounds about 1.25 MS after it comes in\n"
    "                    (plus what the sound server adds)\n"
    "  --record FILE     write what was played as a track source at the end: the track's sounds and\n"
    "                    the events heard at their frames; orvex render FILE --block N with N the call\n"
    "                    size it names gives the sound that was heard\n"
    "  Example: orvex play song.orvex --midi --no-track-events --record take.orvex, then connect a\n"
    "  keyboard to \"orvex in\" (aconnect, or jack_connect), play, ESC; orvex render take.orvex -o\n"
    "  take.wav --block 220 gives what was heard.\n";

namespace {

constexpr int displayMilliseconds = 50;
// A typed key waits up to one poll before it enters its queue, which adds to the latency of the
// stream itself.
constexpr int pollMilliseconds = 5;
constexpr int meterWidth = 16;

// The steady clock does not jump when the system time is set, so the time a typed note is held
// stays right.
int64_t nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Patch names are looked up before numbers, so a patch named "3" wins over channel 3. The caller
// chooses what a missing option means through absent.
int channelOption(const Arguments& args, const LoadedTrack& track, int absent)
{
    if (!args.given("--channel"))
        return absent;
    std::string text = args.value("--channel");
    auto named = track.details.channelNames.find(text);
    if (named != track.details.channelNames.end())
        return named->second;
    return static_cast<int>(wholeNumber(text, "--channel (a channel 0..15 or a patch name)", 0, 15));
}

} // namespace

bool livePlayAsked(const Arguments& args) { return args.given("--midi") || args.given("--keys"); }

int playLive(const Arguments& args, LoadedTrack track, int64_t start)
{
    if (args.given("--loop") || args.given("--watch") || args.given("--mini"))
        throw UsageError("--loop, --watch and --mini do not go with --midi or --keys");
    const bool keys = args.given("--keys"), midi = args.given("--midi");
#ifdef _WIN32
    if (keys)
        throw UsageError("--keys reads the keys typed in a terminal, which orvex.exe does not; use --midi");
#endif
    // Without --channel the keys play channel 0, while MIDI gets -1, which leaves each MIDI
    // channel on its own instrument channel. With it, both use the same channel.
    const int keysChannel = keys ? channelOption(args, track, 0) : 0;
    const int midiChannel = channelOption(args, track, -1);
    const int latency = static_cast<int>(args.given("--latency") ? wholeNumber(args.value("--latency"), "--latency", 2, 200) : 20);
    // A quarter of the latency in frames at 44100 Hz: 20 ms gives 20 * 441 / 40 = 220, the call
    // size that a recording has to be rendered with.
    const int callFrames = std::max(16, latency * 441 / 40);
    const bool ownEvents = !args.given("--no-track-events");
    if (!ownEvents)
        track.block.events.clear();
    if (args.given("--solo") || args.given("--mute")) {
        applySoloAndMute(track, args.value("--solo"), args.value("--mute"));
        track.fromSource = false; // the sounds as they played: the block's, with the mutes
    }
    // Clearing the events and applying solo or mute changed the block; this rebuilds the bytes
    // from it and checks them. It has to come before the engine is loaded, because the engine
    // reads the bytes.
    replaceBlock(track, track.block);

    std::unique_ptr<EngineRender> engine;
    try {
        engine = loadFullEngine(track.bytes.data(), track.bytes.size());
        engine->reserveLiveVoices(64);
    } catch (const EngineError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    std::unique_ptr<Orvex::Platform::SoundDevice> device = openPlayDevice();
    // Half the latency in microseconds: 20 ms gives 10000. With the three calls of 5 ms rendered
    // ahead, that makes the 25 ms, or 1.25 times the latency, that the help names.
    device->bufferMicroseconds = static_cast<unsigned>(latency) * 500;

    StatusLine line;
    // The queues outlive the stream that reads them and the port that fills one.
    LiveEventQueue midiQueue(liveQueueCapacity), keysQueue(liveQueueCapacity);
    std::unique_ptr<MidiPortSource> port;
    if (midi) {
        std::string note;
        MidiApi api = resolveMidiApi(midiApiOption(args), note);
        if (!note.empty())
            line.message(note);
        // The port opens before anything is rendered, so a wrong port name is reported at once
        // even when the start lies far into the track. It sends nothing until its start below.
        try {
            port = std::make_unique<MidiPortSource>(api, args.value("--midi"), midiChannel, note);
        } catch (const MidiPortError& fault) {
            throw Rejected(fault.what());
        }
        if (!note.empty())
            line.message(note);
    }
    TypedPiano piano(keysChannel);

    LevelMeter meter;
    std::unique_ptr<LivePlayback> playback;
    try {
        // Everything before the start in calls of the live size, so a recording renders alike.
        std::vector<float> scratch(2 * static_cast<size_t>(callFrames));
        // Whole calls are rendered, so this may pass the start: for start 1000 and calls of 220 it
        // renders five calls, 1100 frames. The position given to LivePlayback is rounded up in the
        // same way, 1219 / 220 * 220 = 1100, and so matches the engine.
        for (int64_t done = 0; done < start; done += callFrames)
            engine->render(scratch.data(), callFrames);
        playback = std::make_unique<LivePlayback>(*device, *engine, callFrames, 3 * callFrames,
                                                  (start + callFrames - 1) / callFrames * callFrames);
        // A queue allows one producer, so the port and this thread each fill their own. Both are
        // added before the stream starts, and the port begins to send only after that.
        playback->addLiveEvents(midiQueue);
        playback->addLiveEvents(keysQueue);
        playback->start(meter, latency * 441 / 20);
        if (port)
            port->start(midiQueue);
    } catch (const EngineError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    // With --midi the port exists here, since a failure to open it has already thrown.
    std::string what = midi ? "MIDI from " + port->name() : std::string();
    if (keys)
        what += std::string(midi ? ", " : "") + "keys on channel " + std::to_string(keysChannel);
    line.message("playing live (" + what + "), calls of " + std::to_string(callFrames) + " frames; ESC stops");

    PerformanceRecorder recorder(track, ownEvents, callFrames);
    Orvex::Platform::KeyInput input;
    TypedKeys typing;
    std::vector<EventRecord> typedEvents;
    int sinceDisplay = 0;
    for (;;) {
        Orvex::Platform::sleepMilliseconds(pollMilliseconds);
        // The typed keys first: what readTyped takes, escapePressed no longer reads.
        unsigned char typed[64];
        int count = input.readTyped(typed, sizeof typed);
        bool stop = false;
        for (unsigned char key : typing.decode(typed, count)) {
            // With --keys, q is a piano key, so only ESC stops; without it q stops as well.
            if (key == escapeKey || (!keys && (key == 'q' || key == 'Q')))
                stop = true;
            else if (keys)
                piano.typed(key, nowMilliseconds(), typedEvents);
        }
        if (stop || input.escapePressed())
            break;
        // Typed keys are handled before this, so a key repeat that has just come in counts before
        // old notes are let go.
        piano.release(nowMilliseconds(), typedEvents);
        // The last 0 is the frame, so the event takes effect at the start of the next call. The
        // result of push is not looked at: a full queue drops the event.
        for (const EventRecord& event : typedEvents)
            keysQueue.push({{event.command, event.channel, event.key, event.value, 0}, 0});
        // The list is reused each round; without the clear, old events would be sent again.
        typedEvents.clear();
        PlayedEvent heard;
        // Played events are collected every round, whether or not --record was given.
        while (playback->takePlayed(heard))
            recorder.add(heard);
        // A failure of the stream is noticed here, on the main thread. The throw skips the closing
        // steps, so no recording is written then.
        std::string failure = playback->failure();
        if (!failure.empty())
            throw Rejected(track.name + ": " + failure);
        // The time is counted in polls, so the display changes every tenth round, 10 * 5 = 50 ms.
        if ((sinceDisplay += pollMilliseconds) >= displayMilliseconds) {
            sinceDisplay = 0;
            int left, right;
            meter.takePeaks(left, right);
            line.show("live " + timeText(playback->heardPosition(), track.details.timing) + "  " +
                      LevelMeter::bars(left, right, meterWidth));
        }
    }
    // The loop breaks before it sends, so typedEvents can still hold notes typed in the last
    // round; they go out below with the releases. The wait after them is 80 ms at the default
    // latency, well above the 25 ms a note needs to be heard.
    piano.releaseAll(typedEvents);
    for (const EventRecord& event : typedEvents)
        keysQueue.push({{event.command, event.channel, event.key, event.value, 0}, 0});
    // The note offs reach the engine, and their sound the device, before it stops.
    Orvex::Platform::sleepMilliseconds(4 * latency);
    // The count is read before the port is destroyed on the next line; without --midi there is no
    // port and it is 0.
    const unsigned ignored = port ? port->ignored() : 0;
    port.reset();
    // Once the stream has stopped no more events are played, so the loop below collects the last
    // of them and the recording is complete.
    playback->stop();
    PlayedEvent heard;
    while (playback->takePlayed(heard))
        recorder.add(heard);
    line.finish();
    input.close();
    std::fprintf(stderr, "orvex: played live for %s: %u underruns, %u events dropped, %u MIDI messages ignored "
                         "(pitch bend, pressure, program changes and the like)\n",
                 timeText(playback->heardPosition() - start, SourceTiming()).c_str(), playback->underrunCount(),
                 playback->droppedEvents(), ignored);
    // The playback goes only after the report above has read its position and counts.
    playback.reset();
    // The recorder's text is built in full before the output is opened, and the commit follows the
    // last write.
    if (args.given("--record")) {
        std::string text = recorder.source(track.name);
        OutputTarget out(args.value("--record"));
        out.write(text.data(), text.size());
        out.commit();
    }
    return 0;
}

} // namespace OrvexTool
