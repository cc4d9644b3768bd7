#include "format/notenames.h"

namespace OrvexTool {

namespace {
const int letterSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
const char* const sharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
} // namespace

bool parseNoteName(const std::string& text, int& key)
{
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G')
        return false;
    int semitone = letterSemitones[text[0] - 'A'];
    size_t i = 1;
    if (text[i] == '#')
        ++semitone, ++i;
    else if (text[i] == 'b')
        --semitone, ++i;
    int octave;
    if (text.compare(i, std::string::npos, "-1") == 0)
        octave = -1;
    else if (i + 1 == text.size() && text[i] >= '0' && text[i] <= '9')
        octave = text[i] - '0';
    else
        return false;
    int value = (octave + 1) * 12 + semitone;
    if (value < 0 || value > 127)
        return false;
    key = value;
    return true;
}

std::string noteName(int key) { return std::string(sharpNames[key % 12]) + std::to_string(key / 12 - 1); }

} // namespace OrvexTool
