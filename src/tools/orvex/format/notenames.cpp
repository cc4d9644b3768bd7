#include "format/notenames.h"

namespace OrvexTool {

namespace {
const int letterSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
const char* const sharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
} // namespace

int noteNameKey(const std::string& text)
{
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G')
        return notANote;
    int semitone = letterSemitones[text[0] - 'A'];
    size_t i = 1;
    if (text[i] == '#')
        ++semitone, ++i;
    else if (text[i] == 'b')
        --semitone, ++i;
    size_t digits = i < text.size() && text[i] == '-' ? i + 1 : i;
    // An octave of one or two digits: enough to tell C10 from a word.
    if (digits >= text.size() || text.size() - digits > 2 ||
        text.find_first_not_of("0123456789", digits) != std::string::npos)
        return notANote;
    int octave = std::stoi(text.substr(i));
    return (octave + 1) * 12 + semitone;
}

bool parseNoteName(const std::string& text, int& key)
{
    int value = noteNameKey(text);
    if (value < 0 || value > 127)
        return false;
    key = value;
    return true;
}

std::string noteName(int key) { return std::string(sharpNames[key % 12]) + std::to_string(key / 12 - 1); }

} // namespace OrvexTool
