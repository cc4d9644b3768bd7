#pragma once
// The music of a MIDI file as events of a track with given sounds, each message as
// midimessage.h plays it; MIDI channel n (1..16) plays instrument channel n − 1 unless the
// channel map says otherwise. Pitch bend, pressure and program changes, system exclusive
// messages and events for channels without a patch are skipped, with one warning for each kind.
#include <string>
#include <vector>

#include "midifile.h"
#include "performancesource.h"
#include "format/trackblock.h"

namespace OrvexTool {

constexpr int midiChannels = 16;

struct ImportedMusic {
    std::vector<PlayedEvent> events;
    std::vector<std::string> warnings;
    uint32_t firstTempo = midiDefaultTempo;
    size_t tempoChanges = 0;
    bool smpte = false;
};

// `channelMap[m]` is the instrument channel of MIDI channel m + 1. `soundsName` names the
// sounds in the warnings. Throws MidiFileError when a time lies beyond what a track holds.
ImportedMusic importMidi(const MidiFile& file, const int (&channelMap)[midiChannels], const TrackBlock& sounds,
                         const std::string& soundsName);

} // namespace OrvexTool
