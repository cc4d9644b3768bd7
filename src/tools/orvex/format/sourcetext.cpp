/*
 * Cuts a track source into lines of tokens and reads single tokens as integers, floats, keys and
 * channels. splitLines() runs first and records the line number and column of what it finds, and
 * the SourceText methods use these to point their errors at the right place. Those methods rely on
 * fail() not returning: after it, several have no value to give back. Channel names are shared
 * state, entered by nameChannel() and looked up by channel(), so a name must be declared before it
 * is used.
 */
#include "format/sourcetext.h"

#include <cctype>

#include "format/floattext.h"
#include "format/notenames.h"

namespace OrvexTool {

// Whitespace separates tokens; a '#' that starts a token starts a comment (so C#4 is a note).
// A line ends at LF, at CR LF, or at a lone CR (as editors of old Macs save).
std::vector<Line> splitLines(const std::string& text)
{
    std::vector<Line> lines;
    size_t start = 0;
    int number = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string row = text.substr(start, end - start);
        ++number;
        // The last value is the column just past the end of the row. Columns count bytes from 1.
        Line line{number, {}, static_cast<int>(row.size()) + 1};
        size_t i = 0;
        while (i < row.size()) {
            if (row[i] == ' ' || row[i] == '\t') {
                ++i;
                continue;
            }
            if (row[i] == '#')
                break;
            size_t first = i;
            while (i < row.size() && row[i] != ' ' && row[i] != '\t')
                ++i;
            line.tokens.push_back({row.substr(first, i - first), static_cast<int>(first) + 1});
        }
        // Blank and comment lines are dropped but still counted, so line numbers match the file.
        // It also means a stored line has at least one token, which blockEnd() relies on when it
        // reads tokens[0]. The empty row after a final line end disappears here as well.
        if (!line.tokens.empty())
            lines.push_back(line);
        if (end == text.size())
            break;
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// Shortens words of more than 60 bytes to about 40 and "...", so that a huge token quoted in an
// error does not swamp the message. Words of up to 60 bytes and the spaces between them are kept
// as they are.
std::string withLongWordsCut(const std::string& reason)
{
    constexpr size_t longestWord = 60;
    constexpr size_t keptCharacters = 40;
    std::string out;
    for (size_t i = 0; i < reason.size();) {
        size_t end = reason.find(' ', i);
        if (end == std::string::npos)
            end = reason.size();
        if (end - i <= longestWord) {
            out.append(reason, i, end - i);
        } else {
            // An opening quote is not counted; the cut falls at a character's start, so
            // that no UTF-8 sequence is split.
            size_t first = reason[i] == '"' ? i + 1 : i;
            size_t cut = first + keptCharacters;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the
            // byte that begins it. The cut starts at most 41 bytes into a word longer than 60, so
            // it lies inside the string.
            while (cut > first && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80)
                --cut;
            out.append(reason, i, cut - i);
            out += "...";
            // The closing quote was cut off with the rest of the word and is put back to keep the
            // quotation paired.
            if (reason[end - 1] == '"')
                out += '"';
        }
        if (end < reason.size())
            out += ' ';
        i = end + 1;
    }
    return out;
}

// Reads a decimal or 0x number with an optional sign, and fails at the token if it is malformed or
// outside minimum..maximum. The sign is set aside first, so -0x10 is read as -16.
int64_t SourceText::integer(const Line& line, const Token& token, int64_t minimum, int64_t maximum,
                            const char* what) const
{
    const std::string& t = token.text;
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    int base = 10;
    if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    // Catches an empty token as well as a sign or 0x with no digits after it.
    if (i >= t.size())
        fail(line, token, std::string("expected ") + what + ", found \"" + t + "\"");
    int64_t value = 0;
    for (; i < t.size(); ++i) {
        int digit;
        char c = t[i];
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            fail(line, token, std::string("expected ") + what + ", found \"" + t + "\"");
        // The test comes before the multiplication, so the value never exceeds 2^62 and neither
        // the next step nor the negation can overflow int64_t.
        if (value > ((int64_t(1) << 62) - digit) / base)
            fail(line, token, std::string(what) + " " + t + " is out of range");
        value = value * base + digit;
    }
    if (negative)
        value = -value;
    if (value < minimum || value > maximum)
        fail(line, token,
             std::string(what) + " " + t + " is outside " + std::to_string(minimum) + ".." + std::to_string(maximum));
    return value;
}

uint32_t SourceText::floatValue(const Line& line, const Token& token, const char* what) const
{
    // The words nan and inf are accepted here too; whether a value suits its field is not judged
    // at this point.
    uint32_t bits;
    if (!parseFloatText(token.text, bits))
        fail(line, token, std::string("expected ") + what + " (a float), found \"" + token.text + "\"");
    return bits;
}

// Returns -1 for text that is no note name, which leaves the caller free to try another reading. A
// real note out of range fails at once instead: C10 would be key 132.
int SourceText::noteKey(const Line& line, const Token& token, const std::string& text) const
{
    int value = noteNameKey(text);
    if (value == notANote)
        return -1;
    if (value < 0 || value > 127)
        fail(line, token,
             "key " + std::to_string(value) + " (" + text + ") is outside 0..127: notes run from C-1 to G9");
    return value;
}

int SourceText::key(const Line& line, const Token& token) const
{
    int value = noteKey(line, token, token.text);
    if (value >= 0)
        return value;
    // Plain numbers reach 255, beyond the 127 at which notes end, and 0x3C works as 60. A token
    // such as -5 does not start with a digit, so it gets the general message below, not a range
    // error.
    if (!token.text.empty() && token.text[0] >= '0' && token.text[0] <= '9')
        return static_cast<int>(integer(line, token, 0, 255, "a key"));
    fail(line, token, "expected a key (a note such as C4 or F#2, or a number 0..255), found \"" + token.text + "\"");
}

// Returns the index of the "end" line that closes the block whose first line is lines[start].
size_t SourceText::blockEnd(const std::vector<Line>& lines, size_t start) const
{
    // No line inside a block starts with a statement of the top level: one that does shows
    // where the block's "end" was forgotten.
    static const char* const statements[] = {"patch",       "chain",       "pattern", "events",  "sequence",   "tempo",
                                             "rowsPerBeat", "beatsPerBar", "tuning",  "trailing", "channelMask"};
    const Line& head = lines[start];
    std::string block = head.tokens[0].text;
    // Names the block in messages, as in: pattern "intro", or patch 3.
    if (head.tokens.size() > 1)
        block += (block == "pattern" ? " \"" + head.tokens[1].text + "\"" : " " + head.tokens[1].text);
    for (size_t i = start + 1; i < lines.size(); ++i) {
        const std::string& first = lines[i].tokens[0].text;
        if (first == "end") {
            if (lines[i].tokens.size() > 1)
                fail(lines[i], lines[i].tokens[1], "unexpected \"" + lines[i].tokens[1].text + "\" after end");
            return i;
        }
        // The error points at the block's first line, whose "end" is absent, and mentions the line
        // where that was noticed. A new top-level statement has to join the list above to be
        // caught this way.
        for (const char* statement : statements)
            if (first == statement)
                fail(head, head.tokens[0],
                     block + " has no \"end\": line " + std::to_string(lines[i].number) + " starts \"" + first +
                         "\" inside it; add \"end\" before that line");
    }
    fail(head, head.tokens[0], block + " has no \"end\": the file ends inside it; add \"end\" after its last line");
}

void SourceText::nameChannel(const Line& line, const Token& name, int channel)
{
    const std::string& n = name.text;
    // No name may start with a digit, which is how channel() tells names from numbers. The
    // explicit letter list keeps names to ASCII whatever isalpha accepts in the current locale.
    if (!(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_') ||
        n.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
        fail(line, name, "expected a channel name (a letter, then letters, digits or _), found \"" + n + "\"");
    // Only the name must be unique; two names may stand for the same channel.
    if (!channelNames.emplace(n, channel).second)
        fail(line, name, "the channel name \"" + n + "\" is used twice");
}

int SourceText::channel(const Line& line, const Token& token, int maximum, const char* what) const
{
    // Names are tried first and give the number stored with them; maximum bounds only a channel
    // written as a number.
    auto named = channelNames.find(token.text);
    if (named != channelNames.end())
        return named->second;
    // Anything not starting with a digit was meant as a name, so "bas" is reported as an unknown
    // channel name and not as a bad number.
    if (!std::isdigit(static_cast<unsigned char>(token.text[0])))
        fail(line, token, std::string("no channel named \"") + token.text + "\"");
    return static_cast<int>(integer(line, token, 0, maximum, what));
}

} // namespace OrvexTool
