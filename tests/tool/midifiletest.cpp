// The MIDI file reader and writer on small files made byte by byte: what each kind of event
// reads as, and the byte every malformed file is refused at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "midibytes.h"
#include "midifile.h"
#include "miditempomap.h"

using namespace OrvexTool;

namespace {

// A channel message or tempo as "tick:status:data1:data2" or "tick:tempo:T".
std::string eventText(const MidiEvent& event)
{
    // A tempo has no data bytes of interest, so it prints its microseconds instead. One-byte
    // messages such as program changes print a second data byte of 0.
    if (event.status == midiTempoStatus)
        return std::to_string(event.tick) + ":tempo:" + std::to_string(event.tempo);
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02X:%d:%d", static_cast<unsigned long long>(event.tick), event.status,
                  event.data1, event.data2);
    return text;
}

// Tracks stay apart and a track without events gives an empty list, so an event that lands in the
// wrong track shows up as a difference.
std::vector<std::vector<std::string>> trackTexts(const MidiFile& file)
{
    std::vector<std::vector<std::string>> tracks;
    for (const MidiTrack& track : file.tracks) {
        tracks.emplace_back();
        for (const MidiEvent& event : track.events)
            tracks.back().push_back(eventText(event));
    }
    return tracks;
}

// The expected texts hold absolute ticks, whereas the bytes hold the distance from the event
// before.
struct ReadCase {
    const char* name;
    Bytes file;
    std::vector<std::vector<std::string>> tracks;
};

} // namespace

// Deltas carry 7 bits a byte, the high bit saying that another follows: 0x81 0x00 is 128, and 0x83
// 0xFF 0x7F is 3 * 16384 + 127 * 128 + 127 = 65535, so the last event of the second case lies at
// 128 + 65535 = 65663. In the last case the header's 2 counts only the MTrk chunks, not the alien
// one between them.
TEST(MidiFile, ReadsEventsAtTheirTicksAndWritesThemBackTheSame)
{
    const ReadCase cases[] = {
        {"running status, and a note on of velocity 0 kept as it is",
         midiFile(0, 96, {Bytes{0x00, 0x90, 60, 100, 0x10, 64, 90, 0x10, 60, 0, 0x00, 0x80, 64, 30} + endOfTrack}),
         {{"0:90:60:100", "16:90:64:90", "32:90:60:0", "32:80:64:30"}}},
        {"one-byte messages under running status, multi-byte deltas",
         midiFile(0, 96, {Bytes{0x00, 0xC1, 5, 0x81, 0x00, 7, 0x00, 0xD2, 40, 0x83, 0xFF, 0x7F, 41} + endOfTrack}),
         {{"0:C1:5:0", "128:C1:7:0", "128:D2:40:0", "65663:D2:41:0"}}},
        {"format 1: a tempo track and two channels' tracks; a meta event and sysex pass, cancelling running status",
         midiFile(1, 480,
                  {tempoEvent(0, 600000) + tempoEvent(0x60, 300000) + endOfTrack,
                   Bytes{0x00, 0xFF, 0x03, 0x02, 'h', 'i', 0x00, 0x90, 60, 1, 0x00, 0xF0, 0x02, 0x01, 0xF7, 0x05,
                         0x90, 62, 2} +
                       endOfTrack,
                   Bytes{0x0A, 0xB3, 7, 100, 0x00, 0xE3, 0x00, 0x40} + endOfTrack}),
         {{"0:tempo:600000", "96:tempo:300000"}, {"0:90:60:1", "5:90:62:2"}, {"10:B3:7:100", "10:E3:0:64"}}},
        {"an alien chunk between the tracks, events after the end of track and a track without one",
         headerChunk(1, 2, 96) + trackChunk(Bytes{0x00, 0x90, 60, 1} + endOfTrack + Bytes{0x00, 0x90, 61, 1}) +
             Bytes{'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0x90, 0x90} + trackChunk(Bytes{0x07, 0x81, 60, 0}),
         {{"0:90:60:1"}, {"7:81:60:0"}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        MidiFile file = readMidiFile(c.file.data(), c.file.size());
        EXPECT_EQ(trackTexts(file), c.tracks);
        // The second reading is compared by its events and not by bytes, because the writer need
        // not repeat the input's encoding: skipped meta events and alien chunks are gone, and
        // running status may be used differently.
        Bytes written = writeMidiFile(file);
        EXPECT_EQ(trackTexts(readMidiFile(written.data(), written.size())), c.tracks);
    }
}

TEST(MidiFile, WritesRunningStatusAndCarriesLongGaps)
{
    MidiFile file;
    file.division = 96;
    MidiTrack track;
    // The fields are the absolute tick, the status, two data bytes and the tempo. The last gap is
    // 536870912 - 10 = 536870902 ticks. The text event takes 268435455 of them, the most four
    // bytes can say, and 268435447 remain, written as FF FF FF 77. The status 0x80 is then written
    // again, as a meta event cancels running status.
    track.events = {{0, 0x90, 60, 100, 0}, {10, 0x90, 60, 0, 0}, {10, 0x80, 61, 0, 0},
                    {0x20000000ull, 0x80, 62, 5, 0}};
    file.tracks.push_back(track);
    Bytes bytes = writeMidiFile(file);
    // The second note on leaves out its status; a gap of more than 2^28 - 1 ticks takes an
    // empty text event.
    Bytes expected = midiFile(0, 96,
                              {Bytes{0x00, 0x90, 60, 100, 0x0A, 60, 0, 0x00, 0x80, 61, 0, 0xFF, 0xFF, 0xFF, 0x7F,
                                     0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x77, 0x80, 62, 5} +
                                   endOfTrack});
    // The format is the big-endian pair at bytes 8 and 9, after the chunk's name and length, so
    // its low byte is at 9.
    expected[9] = 1; // format 1, as the writer's default
    EXPECT_EQ(bytes, expected);
    // Reading drops the empty text event but keeps its ticks, so the long gap comes back whole.
    EXPECT_EQ(trackTexts(readMidiFile(bytes.data(), bytes.size())),
              (std::vector<std::vector<std::string>>{{"0:90:60:100", "10:90:60:0", "10:80:61:0", "536870912:80:62:5"}}));
}

// The positions follow from the layout: format at byte 8, track count at 10, division at 12, first
// chunk at 14, its length at 18 and its body at 22. An empty track of 4 bytes ends at 26, where
// the missing second track is reported. The division 0xE628 has the high byte -26, hence the frame
// rate 26.
TEST(MidiFile, RefusesAMalformedFileNamingTheByteAndWhatWasExpected)
{
    const Bytes note{0x00, 0x90, 60, 100};
    Bytes cut = midiFile(0, 96, {note + endOfTrack});
    // The whole file has 30 bytes. Without the last 6 there are 24, so 2 of the body's 8 remain.
    cut.resize(cut.size() - 6);
    const struct {
        Bytes file;
        const char* message;
    } cases[] = {
        {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "byte 0: expected \"MThd\", the start of a MIDI file"},
        {Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "byte 4: the header chunk's length 6 runs past the end of the file (2 bytes follow)"},
        {Bytes{'M', 'T', 'h', 'd', 0, 0}, "byte 6: expected the header chunk's length, found the end of the file"},
        {headerChunk(2, 1, 96) + trackChunk(endOfTrack), "byte 8: format 2 (independent sequences) is not read"},
        {headerChunk(0, 1, 0) + trackChunk(endOfTrack), "byte 12: expected a division above 0 ticks per quarter note"},
        {headerChunk(0, 1, 0xE628) + trackChunk(endOfTrack), "byte 12: expected an SMPTE frame rate of 24, 25, 29 or 30, found 26"},
        {cut, "byte 18: the chunk length 8 runs past the end of the file (2 bytes follow)"},
        {headerChunk(0, 1, 96) + trackChunk(note, 1000), "byte 18: the chunk length 1000 runs past the end of the file (4 bytes follow)"},
        {headerChunk(1, 2, 96) + trackChunk(endOfTrack), "byte 26: expected track 2 of 2 (an \"MTrk\" chunk), found the end of the file"},
        {midiFile(0, 96, {Bytes{0x00, 0x90, 60}}), "byte 25: expected two data bytes, found the end of the file"},
        {headerChunk(1, 2, 96) + trackChunk(Bytes{0x00, 0x90, 60}) + trackChunk(endOfTrack), "byte 25: expected two data bytes, found the end of the track chunk"},
        {midiFile(0, 96, {Bytes{0x00, 60, 100}}), "byte 23: expected a status byte, found the data byte 0x3C without a running status"},
        {midiFile(0, 96, {note + Bytes{0x00, 0xF0, 0x00, 0x00, 61, 1}}), "byte 30: expected a status byte, found the data byte 0x3D without a running status"},
        {midiFile(0, 96, {Bytes{0x00, 0x90, 60, 0x90}}), "byte 25: expected a data byte (below 0x80), found 0x90"},
        {midiFile(0, 96, {Bytes{0x81, 0x82, 0x83, 0x84, 0x05, 0x90, 60, 1}}), "byte 22: expected a delta time of at most 4 bytes"},
        {midiFile(0, 96, {Bytes{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}}), "byte 25: expected a tempo of 3 bytes, found 2"},
        {midiFile(0, 96, {Bytes{0x00, 0xFF, 0x01, 0x09, 'a'}}), "byte 27: expected 9 bytes of meta event data, found the end of the file"},
        {midiFile(0, 96, {Bytes{0x00, 0xF4}}), "byte 23: expected a status byte of an event, found 0xF4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            readMidiFile(c.file.data(), c.file.size());
            // Reached only when the reader accepts the file; without it a case that throws nothing
            // would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const MidiFileError& fault) {
            // Only the beginning has to agree, so a message may go on after the expected words.
            EXPECT_EQ(std::string(fault.what()).compare(0, std::strlen(c.message), c.message), 0) << fault.what();
        }
    }
}

TEST(MidiTempoMap, FramesFollowTheTempoMapRoundingHalvesUp)
{
    // 4 ticks a quarter note of 1000 microseconds: a tick is 11.025 frames.
    MidiFile fast;
    // 1000 microseconds are 44.1 frames, a quarter of which is one tick. Tick 20 falls exactly on
    // a half and shows the rounding upwards.
    fast.division = 4;
    fast.tracks.push_back({{{0, midiTempoStatus, 0, 0, 1000}}, {}});
    MidiTempoMap map(fast);
    EXPECT_EQ(map.frame(2), 22); // 22.05
    EXPECT_EQ(map.frame(20), 221); // 220.5
    EXPECT_EQ(map.frame(6), 66); // 66.15

    // 120 beats per minute until tick 480 (0.5 s), then 60 from a second track's change; a
    // later change at the same tick wins.
    MidiFile changes;
    // The tempos come from two tracks, so the map has to merge them. Tick 480 is reached at the
    // default tempo after 22050 frames, and the 240 ticks after it last half a second at the
    // winning 1000000, giving 44100. Had 2000000 won, tick 720 would be 66150. Both changes share
    // one tick and count as one.
    changes.division = 480;
    changes.tracks.push_back({{{480, midiTempoStatus, 0, 0, 2000000}}, {}});
    changes.tracks.push_back({{{480, midiTempoStatus, 0, 0, 1000000}}, {}});
    MidiTempoMap twoTempos(changes);
    EXPECT_EQ(twoTempos.firstTempo(), midiDefaultTempo);
    EXPECT_EQ(twoTempos.tempoChanges(), 1u);
    EXPECT_EQ(twoTempos.frame(240), 11025);
    EXPECT_EQ(twoTempos.frame(480), 22050);
    EXPECT_EQ(twoTempos.frame(720), 44100);

    // SMPTE: 25 frames a second of 40 ticks, and 29.97 frames a second.
    MidiFile smpte;
    // The high byte is the negated frame rate and the low byte the ticks a frame: 0xE7 is -25 and
    // 0x28 is 40, so 1000 ticks make a second. 0xE3 is -29, which stands for 29.97.
    smpte.division = 0xE728;
    EXPECT_EQ(MidiTempoMap(smpte).frame(1000), 44100);
    smpte.division = 0xE301;
    EXPECT_EQ(MidiTempoMap(smpte).frame(30), 44144); // 30 / 29.97 s = 44144.1 frames
}

TEST(MidiTempoMap, DivisionKeepsEveryFrameWhereTheTempoAllows)
{
    // 100 beats per minute: 26460 frames a beat, so 26496 ticks.
    EXPECT_EQ(midiDivisionFor(600000), 26496);
    EXPECT_EQ(midiDivisionFor(1), 96);
    EXPECT_EQ(midiDivisionFor(0xFFFFFF), 32736);
    // 742312 is the slowest tempo that still works: its beat has 32735.96 frames, just under the
    // 32736 ticks available. While a tick is no longer than a frame, the nearest tick lies within
    // half a frame and rounds back to the frame it came from.
    for (uint32_t tempo : {600000u, 571429u, 742312u, 200000u, 3u}) {
        uint16_t division = midiDivisionFor(tempo);
        MidiTempoMap map(division, tempo);
        for (int64_t frame = 0; frame < 50000; frame += 7)
            ASSERT_EQ(map.frame(midiTickAt(frame, division, tempo)), frame) << tempo;
        // About 324 days of sound, a frame number far beyond 32 bits, to show that long times lose
        // no precision.
        ASSERT_EQ(map.frame(midiTickAt(1234567890123, division, tempo)), 1234567890123) << tempo;
    }
}
