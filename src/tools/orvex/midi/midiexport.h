#pragma once
// The events of a track as a format-1 MIDI file: a first track with the tempo (the source's,
// 120 beats per minute for a block) and the time signature, then one track for each
// instrument channel with events, named after the channel. Instrument channel c plays on MIDI
// channel c + 1; note on and off, and controller changes as control changes of the same
// number and value. The division is chosen so that an import of the file gives every event
// back at its own frame (see midiDivisionFor); where the tempo is too slow for that, a
// warning says how far events move. What MIDI cannot say is skipped or clamped, with one
// warning for each kind.
#include <string>
#include <vector>

#include "commands/loadedtrack.h"
#include "midifile.h"

namespace OrvexTool {

struct ExportedMusic {
    MidiFile file;
    std::vector<std::string> warnings;
};

ExportedMusic exportMidi(const LoadedTrack& track);

// The MIDI tempo (microseconds per quarter note) nearest to `beatsPerMinute`, within
// 1..0xFFFFFF.
uint32_t midiTempo(double beatsPerMinute);
// The shortest decimal text of a beats-per-minute value that a source's `tempo` reads
// back to `tempo`.
std::string tempoText(uint32_t tempo);

} // namespace OrvexTool
