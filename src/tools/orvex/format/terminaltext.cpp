/*
 * Prepares text for display. terminalText copies printable ASCII and the multi-byte sequences that
 * utf8Length accepts, and shows each other byte as an escape, so ESC becomes \x1B and a line feed
 * \x0A. oneLine instead folds line breaks into spaces and leaves other characters alone.
 */
#include "format/terminaltext.h"

#include <cstdio>

namespace OrvexTool {

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at text[i], or 0.
size_t utf8Length(const std::string& text, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the reads below
    // within the string.
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    unsigned second = byte(i + 1);
    // Overlong forms, surrogates and code points above U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

} // namespace

std::string terminalText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[i++];
            continue;
        }
        if (size_t length = c >= 0x80 ? utf8Length(text, i) : 0) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
        // Moves on by one byte only, so a valid sequence right after a bad byte is still
        // recognised.
        ++i;
    }
    return out;
}

std::string oneLine(const char* text)
{
    std::string line;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n' || *c == '\r') {
            // A run of breaks adds one space at most, and leading breaks add none: "a\r\nb"
            // becomes "a b".
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += *c;
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace OrvexTool
