/*
 * Converts ticks to frames and back in exact integer arithmetic, rounding once at the end so that
 * errors do not add up over tempo changes. The constructor sorts the tempo changes into segments
 * that carry the time elapsed before them, and a lookup adds the remainder within one segment.
 */
#include "miditempomap.h"

#include <algorithm>

namespace OrvexTool {

namespace {

constexpr unsigned __int128 microseconds = 1000000;
constexpr uint16_t divisionStep = 96;
// The quotient is cut to 341, which gives 341 × 96 = 32736.
constexpr uint16_t finestDivision = 0x7FFF / divisionStep * divisionStep;

// n / d rounded to the nearest whole number, a half up; INT64_MAX beyond it.
int64_t nearest(unsigned __int128 n, unsigned __int128 d)
{
    // Adds half of d before dividing, in doubled terms to stay whole: 5 / 2 gives (10 + 2) / 4 =
    // 3.
    unsigned __int128 q = (2 * n + d) / (2 * d);
    return q > INT64_MAX ? INT64_MAX : static_cast<int64_t>(q);
}

} // namespace

MidiTempoMap::MidiTempoMap(const MidiFile& file) : division(file.division)
{
    // A segment at tick 0 makes sure that every tick has one at or before it.
    segments.push_back({0, 0, midiDefaultTempo});
    std::vector<MidiEvent> tempos;
    for (const MidiTrack& track : file.tracks)
        for (const MidiEvent& event : track.events)
            if (event.status == midiTempoStatus)
                tempos.push_back(event);
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    for (const MidiEvent& event : tempos)
        change(event.tick, event.tempo);
}

MidiTempoMap::MidiTempoMap(uint16_t division, uint32_t tempo) : division(division)
{
    segments.push_back({0, 0, tempo});
}

void MidiTempoMap::change(uint64_t tick, uint32_t tempo)
{
    Segment& last = segments.back();
    // Replaces the tempo instead of adding an empty segment; at tick 0 this overrides the default.
    if (tick == last.tick) {
        last.tempo = tempo;
        return;
    }
    segments.push_back({tick, last.elapsed + static_cast<unsigned __int128>(tick - last.tick) * last.tempo, tempo});
}

int64_t MidiTempoMap::frame(uint64_t tick) const
{
    if (smpte()) {
        unsigned rate = static_cast<unsigned>(-static_cast<int8_t>(division >> 8));
        unsigned __int128 perFrame = division & 0xFF;
        // 29 stands for 29.97 frames a second (30000 / 1001), the rate of drop-frame time code.
        if (rate == 29)
            return nearest(static_cast<unsigned __int128>(tick) * midiFrameRate * 1001, 30000 * perFrame);
        return nearest(static_cast<unsigned __int128>(tick) * midiFrameRate, rate * perFrame);
    }
    auto after = std::upper_bound(segments.begin(), segments.end(), tick,
                                  [](uint64_t t, const Segment& s) { return t < s.tick; });
    const Segment& s = *(after - 1);
    unsigned __int128 elapsed = s.elapsed + static_cast<unsigned __int128>(tick - s.tick) * s.tempo;
    // The division left out of `elapsed` comes in here: 480 ticks at tempo 500000 and division 480
    // give frame 22050.
    return nearest(elapsed * midiFrameRate, microseconds * division);
}

uint16_t midiDivisionFor(uint32_t tempo)
{
    // A tick lasts 44100 × tempo / (10^6 × division) frames.
    unsigned __int128 least = (static_cast<unsigned __int128>(midiFrameRate) * tempo + microseconds - 1) / microseconds;
    // Rounds up to a multiple of 96: tempo 500000 needs at least 22050, which becomes 230 × 96 =
    // 22080.
    unsigned __int128 division = (least + divisionStep - 1) / divisionStep * divisionStep;
    return static_cast<uint16_t>(std::max<unsigned __int128>(divisionStep, std::min<unsigned __int128>(division, finestDivision)));
}

// The inverse of frame() for a single tempo: at 500000 and division 22080, frame 22050 falls on
// tick 22080.
uint64_t midiTickAt(int64_t frame, uint16_t division, uint32_t tempo)
{
    return static_cast<uint64_t>(nearest(static_cast<unsigned __int128>(frame) * division * microseconds,
                                         static_cast<unsigned __int128>(midiFrameRate) * tempo));
}

} // namespace OrvexTool
