/*
 * Turns typed characters into note events. A key becomes a semitone, then a MIDI key by the
 * current octave, and a list of sounding notes holds the time each one ends. The caller must call
 * release regularly with the same clock as typed, or notes never end.
 */
#include "typedpiano.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace OrvexTool {

namespace {

// Semitones above the lower row's C, in the order of these strings.
const char* const lowerRow = "zsxdcvgbhnjm,l.;/";
const char* const upperRow = "q2w3er5t6y7ui9o0p";

int semitone(unsigned char key)
{
    // strchr also finds the closing zero of a string, so key 0 would otherwise count as semitone
    // 17.
    if (key == 0)
        return -1;
    const char* lower = std::strchr(lowerRow, key);
    if (lower)
        return static_cast<int>(lower - lowerRow);
    const char* upper = std::strchr(upperRow, key);
    return upper ? 12 + static_cast<int>(upper - upperRow) : -1;
}

} // namespace

EventRecord TypedPiano::event(int command, int key) const
{
    EventRecord e;
    e.command = static_cast<uint8_t>(command);
    e.channel = static_cast<uint8_t>(channel);
    e.key = static_cast<uint8_t>(key);
    e.value = command == 0 ? velocity : 0;
    return e;
}

bool TypedPiano::typed(unsigned char key, int64_t now, std::vector<EventRecord>& out)
{
    key = static_cast<unsigned char>(std::tolower(key));
    if (key == '-' || key == '=' || key == '+') {
        octave = std::clamp(octave + (key == '-' ? -1 : 1), lowestOctave, highestOctave);
        return true;
    }
    int step = semitone(key);
    if (step < 0)
        return false;
    // At octave 3, z gives 48 and q gives 60; at octave 8, the key 6 gives 128, which is swallowed
    // without a note.
    int note = 12 * (octave + 1) + step;
    if (note > 127)
        return true;
    for (Sounding& s : sounding)
        if (s.key == note) {
            s.until = now + noteMilliseconds;
            return true;
        }
    sounding.push_back({note, now + noteMilliseconds});
    out.push_back(event(0, note));
    return true;
}

void TypedPiano::release(int64_t now, std::vector<EventRecord>& out)
{
    // A note whose time equals now has ended; the stable order sends note offs in the order the
    // notes began.
    auto ended = std::stable_partition(sounding.begin(), sounding.end(), [now](const Sounding& s) { return s.until > now; });
    for (auto s = ended; s != sounding.end(); ++s)
        out.push_back(event(1, s->key));
    sounding.erase(ended, sounding.end());
}

} // namespace OrvexTool
