#pragma once
// The computer keyboard as a piano, from the keys a terminal reports, in the tracker layout:
//
//    2 3   5 6 7   9 0          C# D#    F# G# A#    C# D#
//   q w e r t y u i o p        C  D  E  F  G  A  B  C  D  E     (the upper octave)
//    s d   g h j   l ;          C# D#    F# G# A#    C# D#
//   z x c v b n m , . /        C  D  E  F  G  A  B  C  D  E     (the lower octave)
//
// '-' and '=' (or '+') move both octaves down and up. A terminal reports no key release, so a
// note sounds for noteMilliseconds after its key last came in: a key held down keeps its note
// sounding through the terminal's key repeat (its first repeat comes within that time on the
// usual settings), and a key typed again while its note sounds only keeps it longer.
#include <cstdint>
#include <vector>

#include "format/trackblock.h"

namespace OrvexTool {

class TypedPiano {
public:
    static constexpr int64_t noteMilliseconds = 700;
    static constexpr int velocity = 127;
    static constexpr int lowestOctave = 0, highestOctave = 8;

    explicit TypedPiano(int channel) : channel(channel) { }

    // A key typed at `now` (milliseconds); the note on it plays, if any, goes to `out`.
    // False for a key that is neither a note nor an octave key.
    bool typed(unsigned char key, int64_t now, std::vector<EventRecord>& out);
    // The note offs of the notes whose time is up at `now`.
    void release(int64_t now, std::vector<EventRecord>& out);
    // Every note still sounding ends.
    void releaseAll(std::vector<EventRecord>& out) { release(INT64_MAX, out); }
    // The octave of the lower row's C: key 12 × (octave + 1), C3 (48) at the start.
    int octave = 3;

private:
    struct Sounding {
        int key;
        int64_t until;
    };
    EventRecord event(int command, int key) const;

    int channel;
    std::vector<Sounding> sounding;
};

} // namespace OrvexTool
