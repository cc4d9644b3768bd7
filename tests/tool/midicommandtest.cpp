// orvex import and export as a user runs them: MIDI files made byte by byte become events
// at the frames the tempo map gives, export then import gives every event back at its own
// frame, and what cannot be mapped or read is said in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

#include "blockfixtures.h"
#include "midibytes.h"
#include "toolrun.h"
#include "format/trackblock.h"

using namespace OrvexTool;

namespace {

// `text` without its lines that hold `what`.
std::string withoutLinesHolding(const std::string& text, const std::string& what)
{
    // Walks the text one line at a time; each line is kept or dropped together with its newline,
    // and a last line without one runs to the end of the text. An empty result means that every
    // line held the given words, which is how the export tests show that nothing else was printed.
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.substr(at, end - at).find(what) == std::string::npos)
            kept += text.substr(at, end - at);
        at = end;
    }
    return kept;
}

// The tests edit this source by position and by word. The tempo has to stay the first line,
// because the round trip replaces everything before the first newline, and the word pattern must
// not occur before the music, because cutting the text there is how a source of sounds alone is
// made.
const char* const soundsSource = R"(tempo 100
patch 0 lead
  osc1Waveform saw
  envelopes 1 attack 0.01 decay 0.0001 sustain 0.5 release 0.001
  route Envelope1 -> Amplitude 1
end
patch 1 bass
  osc1Waveform square  filterMode single  filter1Cutoff 0.1
  route Envelope1 -> Amplitude 1
end
chain lead
  mix out <- src  sends 0 0 0.3
  channel src
end
chain bass
  mix out <- src
  channel src
end
chain 18
  mix out <- room
  reverb room <- in  dryAmount 0
  channel in
end
pattern riff 8
  0 C4:100/2  2 E4:90/1  3 G4:120/3  0 cc12:40>90/8
end
sequence lead riff*2
sequence bass riff-24
)";

// The lines of the events block of a source, without comments.
std::vector<std::string> eventLines(const std::string& source)
{
    std::vector<std::string> lines;
    std::istringstream in(source);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        // For a line that is blank or held only a comment, find_last_not_of gives npos; npos + 1
        // wraps to 0, so the erase empties the line instead of throwing.
        line.erase(line.find_last_not_of(' ') + 1);
        line.erase(0, line.find_first_not_of(' '));
        // The end of a patch or chain comes through here too and merely leaves the flag false. The
        // lines of several events blocks would be gathered into one list, in their order.
        if (line == "events" || line == "end")
            inside = line == "events";
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// Each channel's events as (frame, command, key, value), in their order.
using ChannelEvents = std::map<int, std::vector<std::tuple<int64_t, int, int, int>>>;

// Each test starts with sounds.orvex in place, since import takes its patches, chains and channel
// names from a source and only the events from the MIDI file.
class MidiCommand : public ToolCommand {
protected:
    void SetUp() override
    {
        ToolCommand::SetUp();
        writeText("sounds.orvex", soundsSource);
    }
    RunResult import(const Bytes& file, const std::string& options = "")
    {
        // The options are appended directly to the output name, so a caller has to begin them with
        // a space. Each call overwrites song.mid, and a successful one song.orvex.
        write("song.mid", file);
        return run("import song.mid --sounds sounds.orvex -o song.orvex" + options);
    }
    ChannelEvents channelEvents(const std::string& source)
    {
        // Compares what a source plays and not how it is written: a compiled pattern and a
        // compiled events block end up in the same form.
        RunResult compiled = run("compile " + source + " -o events.track");
        // An ASSERT cannot stand in a function that returns a value, so a failed compile is
        // recorded here and the function goes on.
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        std::vector<unsigned char> bytes = fileBytes(path("events.track"));
        TrackBlock block = readBlock(bytes.data(), bytes.size());
        std::vector<int64_t> times = playedEventTimes(block);
        ChannelEvents channels;
        for (size_t i = 0; i < times.size(); ++i) {
            const EventRecord& e = block.events[i];
            // The times run parallel to the block's events, one index for both. Grouping by
            // channel keeps the order within a channel but drops the order between channels at
            // equal frames, which a round trip is thus free to change.
            channels[e.channel].emplace_back(times[i], e.command, e.key, e.value);
        }
        return channels;
    }
};

// One MIDI file and the event lines import should write for it, in the form eventLines returns:
// single spaces, no comment, and no value after an off whose value is 0.
struct ImportCase {
    const char* name;
    Bytes file;
    std::vector<std::string> events;
};

} // namespace

// The tempo case can be followed by hand: ticks 0 to 2 last 882 frames each, then the tempo
// doubles and a tick lasts 441, so tick 3 falls at 1764 + 441 = 2205 and tick 4 at 2646. In the
// SMPTE case the high byte 0xE7 is -25, hence 50 ticks a second, again 882 frames each, and tick 5
// falls at 4410.
TEST_F(MidiCommand, ImportPlacesEventsAtTheFramesOfTheTempoMap)
{
    // 25 ticks a quarter note: at 120 beats per minute a tick is 882 frames.
    const ImportCase cases[] = {
        {"format 0, running status, a note on of velocity 0 as a note off",
         midiFile(0, 25, {Bytes{0x00, 0x90, 60, 100, 0x01, 64, 90, 0x01, 60, 0, 0x00, 64, 0} + endOfTrack}),
         {"0 lead on C4 100", "882 lead on E4 90", "1764 lead off C4", "1764 lead off E4"}},
        {"overlapping notes of one key keep their order",
         midiFile(0, 25,
                  {Bytes{0x00, 0x90, 60, 100, 0x01, 0x90, 60, 80, 0x01, 0x80, 60, 0, 0x01, 0x80, 60, 7} + endOfTrack}),
         {"0 lead on C4 100", "882 lead on C4 80", "1764 lead off C4", "2646 lead off C4 7"}},
        {"format 1: tempo changes in the first track, equal ticks in the order of the tracks",
         midiFile(1, 25,
                  {tempoEvent(0, 500000) + tempoEvent(2, 250000) + endOfTrack,
                   Bytes{0x00, 0x90, 60, 100, 0x02, 0x80, 60, 0, 0x02, 0x90, 62, 1} + endOfTrack,
                   Bytes{0x00, 0xB1, 12, 40, 0x03, 0xB1, 13, 127} + endOfTrack}),
         {"0 lead on C4 100", "0 bass cc 12 40", "1764 lead off C4", "2205 bass cc 13 127", "2646 lead on D4 1"}},
        {"a first event after tick 0: a note off at frame 0 starts the clock there",
         midiFile(0, 25, {Bytes{0x04, 0x90, 60, 100} + endOfTrack}), {"0 lead off C-1", "3528 lead on C4 100"}},
        {"frames round to the nearest, halves up: a tick of 11.025 frames",
         midiFile(0, 4, {tempoEvent(0, 1000) + Bytes{0x02, 0x91, 36, 100, 0x12, 0x81, 36, 0} + endOfTrack}),
         {"0 bass off C-1", "22 bass on C2 100", "221 bass off C2"}},
        {"SMPTE time: 25 frames a second of 2 ticks",
         midiFile(0, 0xE702, {Bytes{0x00, 0x90, 60, 100, 0x05, 0x80, 60, 0} + endOfTrack}),
         {"0 lead on C4 100", "4410 lead off C4"}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = import(c.file);
        ASSERT_EQ(result.status, 0) << result.err;
        // These files hold nothing that import has to skip, so even a warning is a failure here.
        EXPECT_EQ(result.err, "");
        std::string source = readText(path("song.orvex"));
        EXPECT_EQ(eventLines(source), c.events);
        EXPECT_NE(source.find("patch 1 bass"), std::string::npos); // the sounds, with their names
        EXPECT_EQ(source.find("pattern"), std::string::npos); // and without their music
        EXPECT_EQ(source.find("sequence"), std::string::npos);
        // The written source has to be valid as it stands, with the patches and chains its events
        // need.
        EXPECT_EQ(run("compile song.orvex -o song.track").status, 0);
    }
    // 60000000 / 571429 is 104.99992, which the source shows as 105. The event times are frames
    // worked out from the file's own tempo map, so this rounding does not move them.
    RunResult tempo = import(midiFile(0, 96, {tempoEvent(0, 571429) + tempoEvent(96, 400000) + endOfTrack}));
    EXPECT_NE(readText(path("song.orvex")).find("tempo 105  # the MIDI file's first tempo; the times below follow its 1 tempo changes"), std::string::npos);
}

TEST_F(MidiCommand, ImportWarnsOncePerKindOfWhatItCannotMap)
{
    // The three pitch bends share one status byte, the second and third coming under running
    // status. Then follow two program changes, a system exclusive message, a note on and off on
    // MIDI channel 4 (status 0x93 and 0x83, as the low digit counts from 0) and a note on on
    // channel 1, at tick 1 or frame 882.
    Bytes body{0x00, 0xE0, 0, 64, 0x00, 0x00, 0x40, 0x00, 0x10, 0x40, 0x00, 0xC0, 3, 0x00, 0xC0, 4,
               0x00, 0xF0, 0x01, 0xF7, 0x00, 0x93, 60, 100, 0x01, 0x83, 60, 0, 0x00, 0x90, 62, 100};
    RunResult result = import(midiFile(0, 25, {body + endOfTrack}));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "orvex: song.mid: warning: 2 program changes skipped: each channel plays the patch the sounds give it\n"
              "orvex: song.mid: warning: 3 pitch bends skipped: the engine has no pitch bend\n"
              "orvex: song.mid: warning: 1 system exclusive messages skipped\n"
              "orvex: song.mid: warning: 2 events of MIDI channels 4 skipped: sounds.orvex gives instrument channels 3 "
              "no patch (--map M:C plays MIDI channel M on channel C)\n");
    // With channel 4 skipped the first event left lies at 882, so import puts a note off at frame
    // 0 before it.
    EXPECT_EQ(eventLines(readText(path("song.orvex"))), (std::vector<std::string>{"0 lead off C-1", "882 lead on D4 100"}));

    // Two MIDI channels may be mapped to the same engine channel, once by name and once by number.
    // Now an event lies at frame 0, and no extra note off is written.
    ASSERT_EQ(import(midiFile(0, 25, {body + endOfTrack}), " --map 4:bass,1:1").status, 0);
    EXPECT_EQ(eventLines(readText(path("song.orvex"))),
              (std::vector<std::string>{"0 bass on C4 100", "882 bass off C4", "882 bass on D4 100"}));
    // No target, a MIDI channel above 16, an engine channel of 16, an unknown name and an empty
    // last entry. A wrong option ends with status 2, a file that cannot be read with status 1.
    for (const char* map : {" --map 4", " --map 17:1", " --map 4:16", " --map 4:nobody", " --map 1:0,"})
        EXPECT_EQ(import(midiFile(0, 25, {body + endOfTrack}), map).status, 2) << map;
}

TEST_F(MidiCommand, ImportRefusesAMalformedFileInOneLineAndWritesNothing)
{
    // The header takes 14 bytes and the chunk's name 4, so the length stands at byte 18 and the
    // body at 22. The body has 8 bytes; cutting 3 leaves the 5 the message counts.
    Bytes whole = midiFile(0, 96, {Bytes{0x00, 0x90, 60, 100} + endOfTrack});
    Bytes cut(whole.begin(), whole.end() - 3);
    Bytes longChunk = headerChunk(0, 1, 96) + trackChunk(Bytes{0x00, 0x90, 60, 100}, 0x7FFFFFF0);
    for (const auto& c : {std::make_pair(cut, "orvex: song.mid: byte 18: the chunk length 8 runs past the end of the "
                                              "file (5 bytes follow)\n"),
                          std::make_pair(longChunk, "orvex: song.mid: byte 18: the chunk length 2147483632 runs past "
                                                    "the end of the file (4 bytes follow)\n"),
                          std::make_pair(Bytes{}, "orvex: song.mid: byte 0: expected \"MThd\", the start of a MIDI file\n")}) {
        // The import helper is not used here, because the list of files has to be taken after
        // song.mid is written and before the tool runs. The same list afterwards shows that no
        // song.orvex was left behind.
        write("song.mid", c.first);
        std::vector<std::string> before = files();
        RunResult result = run("import song.mid --sounds sounds.orvex -o song.orvex");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.second);
        EXPECT_EQ(files(), before);
    }
}

// The list opens with a controller change at frame 0. Without an event there, import would add its
// own note off at frame 0, and the two sides would differ by one event.
TEST_F(MidiCommand, ExportThenImportGivesEveryEventBackAtItsOwnFrame)
{
    // Events at frames no beat grid holds, on two channels, with equal frames and every kind.
    std::string events = "events\n  0 lead cc 12 64\n";
    // A fixed seed and arithmetic modulo 2^32 give the same 300 events on every run, so a failure
    // can be repeated.
    uint32_t state = 12345;
    int64_t frame = 0;
    for (int i = 0; i < 300; ++i) {
        state = state * 1103515245u + 12345u;
        // When the remainder is 0, about one time in three, the frame stays where it is and the
        // events share it; otherwise it moves on by up to 19999.
        frame += (state >> 8) % 3 == 0 ? 0 : (state >> 12) % 20000;
        const char* channel = state >> 31 ? "lead" : "bass";
        int key = 24 + (state >> 16) % 80;
        static const char* const kinds[] = {"on %d %d", "off %d %d", "cc %d %d"};
        char body[40];
        // Everything stays within what MIDI can carry: keys 24 to 103, controllers 0 to 35 and
        // values 1 to 127. A value of 0 would turn a note on into a note off, which export avoids
        // by changing the velocity, and the comparison would fail.
        std::snprintf(body, sizeof body, kinds[(state >> 20) % 3], (state >> 20) % 3 == 2 ? key % 36 : key,
                      1 + int((state >> 4) % 127));
        events += "  " + std::to_string(frame) + " " + channel + " " + body + "\n";
    }
    events += "end\n";
    std::string sounds(soundsSource);
    sounds = sounds.substr(0, sounds.find("pattern"));
    // 81 lies just above 80.8284, the tempo at which a tick of the finest division lasts one
    // frame, so it is the tightest of these cases. 97.3 and 105 do not give a whole number of
    // microseconds a beat.
    for (const char* tempo : {"100", "105", "81", "300", "97.3"}) {
        SCOPED_TRACE(tempo);
        std::string source = sounds;
        source.replace(0, source.find('\n'), std::string("tempo ") + tempo);
        writeText("played.orvex", source + events);
        RunResult exported = run("export played.orvex -o song.mid");
        ASSERT_EQ(exported.status, 0) << exported.err;
        // The random notes are left held; the compile's warnings say so, and nothing else.
        EXPECT_EQ(withoutLinesHolding(exported.err, "still holds"), "");
        // The sounds come from the very source that was exported; import leaves its music out, so
        // the events read back are those of the MIDI file alone.
        RunResult imported = run("import song.mid --sounds played.orvex -o back.orvex");
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(channelEvents("back.orvex"), channelEvents("played.orvex"));
    }

    // At 60 beats per minute even the finest division's tick is longer than a frame.
    std::string slow = sounds;
    // A beat lasts 44100 frames at this tempo, and 44100 / 32736 is 1.347 frames a tick. The
    // nearest tick is then up to 0.67 frames away, and after rounding to whole frames an event can
    // be 1 off, which is the tolerance used below.
    slow.replace(0, slow.find('\n'), "tempo 60");
    writeText("played.orvex", slow + events);
    RunResult exported = run("export played.orvex -o song.mid");
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(withoutLinesHolding(exported.err, "still holds").find("orvex: played.orvex: warning: at tempo 60 a tick of the finest division (32736 a beat) "
                                "lasts 1.347 frames: "),
              0u)
        << exported.err;
    EXPECT_NE(exported.err.find("up to 1 frames from their own (from tempo 80.8284 up"), std::string::npos);
    ASSERT_EQ(run("import song.mid --sounds played.orvex -o back.orvex").status, 0);
    ChannelEvents back = channelEvents("back.orvex"), played = channelEvents("played.orvex");
    ASSERT_EQ(back.size(), played.size());
    // Events are paired by their index within a channel, so this relies on the round trip keeping
    // their order. Only the frames are compared here.
    for (auto& channel : played)
        for (size_t i = 0; i < channel.second.size(); ++i)
            EXPECT_LE(std::abs(std::get<0>(back[channel.first][i]) - std::get<0>(channel.second[i])), 1);
}

TEST_F(MidiCommand, ExportedAndImportedSongRendersTheSameBits)
{
    // Here the music is written as patterns and sequences, and the copy holds the same notes as
    // timed events. At tempo 100 every event returns to its own frame, so the two float renders
    // can be compared byte for byte, with no tolerance.
    ASSERT_EQ(run("export sounds.orvex -o song.mid").status, 0);
    ASSERT_EQ(run("import song.mid --sounds sounds.orvex -o back.orvex").status, 0);
    ASSERT_EQ(run("render sounds.orvex -o a.wav --format f32 --block 512").status, 0);
    ASSERT_EQ(run("render back.orvex -o b.wav --format f32 --block 512").status, 0);
    EXPECT_EQ(fileBytes(path("a.wav")), fileBytes(path("b.wav")));
}

TEST_F(MidiCommand, ExportWarnsOncePerKindOfWhatMidiCannotSay)
{
    // Each line gives rise to one of the expected warnings, except that the velocities 200 and 255
    // are counted together. The events at frames 20, 30 and 60 are dropped altogether; the others
    // keep their frames and have only their values brought into range.
    writeText("loud.orvex", std::string(soundsSource).substr(0, std::string(soundsSource).find("pattern")) +
                                "events\n  0 lead on C4 200\n  10 lead on D4 255\n  20 lead on 200 100\n"
                                "  30 lead cc 150 3\n  40 lead cc 3 130\n  50 lead on E4 0\n  60 lead cmd 9 0 0\n"
                                "  70 bass off C4 140\nend\n");
    RunResult result = run("export loud.orvex -o song.mid");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(withoutLinesHolding(result.err, "still holds"),
              "orvex: loud.orvex: warning: 1 events of commands other than note on, note off and controller change "
              "skipped\n"
              "orvex: loud.orvex: warning: 1 notes of keys above 127 skipped\n"
              "orvex: loud.orvex: warning: 1 controller changes of controllers above 127 skipped (MIDI control "
              "changes run 0..127)\n"
              "orvex: loud.orvex: warning: 2 note velocities above 127 written as 127\n"
              "orvex: loud.orvex: warning: 1 note ons of velocity 0 written with velocity 1 (in MIDI a velocity of 0 "
              "is a note off)\n"
              "orvex: loud.orvex: warning: 1 note off values above 127 written as 127\n"
              "orvex: loud.orvex: warning: 1 controller values above 127 written as 127\n");
    ASSERT_EQ(run("import song.mid --sounds loud.orvex -o back.orvex").status, 0);
    EXPECT_EQ(eventLines(readText(path("back.orvex"))),
              (std::vector<std::string>{"0 lead on C4 127", "10 lead on D4 127", "40 lead cc 3 127", "50 lead on E4 1",
                                        "70 bass off C4 127"}));
    // Export also has to succeed when no source is named.
    ASSERT_EQ(run("export -o embedded.mid").status, 0);
}

TEST_F(MidiCommand, LivePlayRefusesWhatDoesNotGoWithItBeforeOpeningAnything)
{
    for (const char* options : {"--keys --loop 1 2", "--keys --watch", "--keys --mini", "--keys --latency 1",
                                "--keys --latency 201", "--keys --channel 16", "--keys --channel nobody",
                                "--midi --midi-api oss", "--midi= "}) {
        // Status 2 marks a wrong command line. Expecting it, and not just any failure, tells a
        // refused option from a device that could not be opened.
        RunResult result = run(std::string("play sounds.orvex ") + options);
        EXPECT_EQ(result.status, 2) << options << ": " << result.err;
        EXPECT_EQ(result.err.compare(0, 7, "orvex: "), 0) << result.err;
    }
}
