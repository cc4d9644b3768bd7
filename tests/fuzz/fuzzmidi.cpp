// libFuzzer target: any bytes -> the MIDI file reader; a file it reads is written, read again
// and must give the same events, and the frames of each track's ticks never go back.
#include <cstdint>
#include <cstdlib>

#include "midifile.h"
#include "miditempomap.h"

using namespace OrvexTool;

namespace {

bool sameEvents(const MidiFile& a, const MidiFile& b)
{
    if (a.tracks.size() != b.tracks.size() || a.division != b.division)
        return false;
    for (size_t t = 0; t < a.tracks.size(); ++t) {
        const std::vector<MidiEvent>& x = a.tracks[t].events;
        const std::vector<MidiEvent>& y = b.tracks[t].events;
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].tick != y[i].tick || x[i].status != y[i].status || x[i].data1 != y[i].data1 ||
                x[i].data2 != y[i].data2 || x[i].tempo != y[i].tempo)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MidiFile file;
    try {
        file = readMidiFile(data, size);
    } catch (const MidiFileError&) {
        return 0;
    }
    std::vector<unsigned char> written = writeMidiFile(file);
    if (!sameEvents(file, readMidiFile(written.data(), written.size())))
        std::abort();
    MidiTempoMap map(file);
    for (const MidiTrack& track : file.tracks) {
        int64_t last = 0;
        for (const MidiEvent& event : track.events) {
            int64_t frame = map.frame(event.tick);
            if (frame < last)
                std::abort();
            last = frame;
        }
    }
    return 0;
}
