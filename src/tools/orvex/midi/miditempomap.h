#pragma once
// The frames (of 44,100 Hz) at which a MIDI file's ticks fall. A tick's time is what the
// tempo map says, exactly: each tempo change holds from its tick on (120 beats per minute
// before the first), or with an SMPTE division a tick is a fixed share of a second. That time
// in seconds × 44,100 is rounded to the nearest frame, a half frame up.
#include <cstdint>
#include <vector>

#include "midifile.h"

namespace OrvexTool {

constexpr int64_t midiFrameRate = 44100;

class MidiTempoMap {
public:
    // The tempo changes of every track of the file; at one tick the last in file order wins.
    explicit MidiTempoMap(const MidiFile& file);
    // One tempo throughout.
    MidiTempoMap(uint16_t division, uint32_t tempo);

    // INT64_MAX for a time beyond any frame count.
    int64_t frame(uint64_t tick) const;
    uint32_t firstTempo() const { return segments[0].tempo; }
    // The tempo changes after the first tempo.
    size_t tempoChanges() const { return segments.size() - 1; }
    bool smpte() const { return division & 0x8000; }

private:
    struct Segment {
        uint64_t tick;
        unsigned __int128 elapsed; // microseconds × ticks per quarter note, from 0 to `tick`
        uint32_t tempo; // microseconds per quarter note from `tick` on
    };
    void change(uint64_t tick, uint32_t tempo);

    uint16_t division;
    std::vector<Segment> segments; // by tick, the first at 0
};

// The ticks per quarter note with which frames at `tempo` come back from their nearest
// ticks each on its own frame: the smallest multiple of 96 (so that halves, thirds and
// quarters of a beat to sixty-fourths are whole ticks) at which a tick lasts no longer than
// a frame, and the largest multiple of 96 that a division holds when no division is as fine.
uint16_t midiDivisionFor(uint32_t tempo);
// The nearest tick to `frame` at one tempo, a half tick up.
uint64_t midiTickAt(int64_t frame, uint16_t division, uint32_t tempo);

} // namespace OrvexTool
