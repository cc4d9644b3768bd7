#pragma once
// A Standard MIDI File (formats 0 and 1) as the tool reads and writes it: each track's
// channel messages and tempo changes at their absolute ticks. System exclusive messages and
// the other meta events are passed over on reading; they are counted, so that the import can
// say what it skipped. Running status is read, and written wherever it applies.
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace OrvexTool {

// A file that is no MIDI file this reader takes: "byte N: expected ...".
struct MidiFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr uint8_t midiTempoStatus = 0xFF; // MidiEvent::status of a tempo change
constexpr uint32_t midiDefaultTempo = 500000; // microseconds per quarter note: 120 beats per minute

struct MidiEvent {
    uint64_t tick = 0; // from the start of the file
    uint8_t status = 0; // a channel message's status byte 0x80..0xEF, or midiTempoStatus
    uint8_t data1 = 0, data2 = 0; // its data bytes (data2 0 for the one-byte messages)
    uint32_t tempo = 0; // a tempo change: microseconds per quarter note, 1..0xFFFFFF
};

struct MidiTrack {
    std::vector<MidiEvent> events; // in file order, so ticks never decrease
    std::vector<uint8_t> name; // the track name meta event's text, written only
};

struct MidiFile {
    int format = 1;
    // Ticks per quarter note (1..0x7FFF), or with bit 15 set SMPTE time: the high byte the
    // negative frame rate (-24, -25, -29 for 29.97 drop frame, -30), the low byte ticks per frame.
    uint16_t division = 480;
    std::vector<MidiTrack> tracks;
    // Time signature of the first track, written only: beats per bar (0: none written).
    int beatsPerBar = 0;
    uint64_t systemExclusive = 0; // messages passed over on reading
};

MidiFile readMidiFile(const unsigned char* data, size_t length); // throws MidiFileError
std::vector<unsigned char> writeMidiFile(const MidiFile& file);

// The number of data bytes that follow a channel message's status byte.
inline int midiDataBytes(uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

} // namespace OrvexTool
