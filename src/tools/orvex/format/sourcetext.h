#pragma once
// A track source as the compilers read it: lines of tokens with their columns, and the
// errors and values they read, each error naming "<file>:<line>:<column>: <reason>".
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace OrvexTool {

// "<file>:<line>:<column>: <reason>"
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Token {
    std::string text;
    int column;
};

struct Line {
    int number;
    std::vector<Token> tokens; // never empty
    int endColumn; // the column just after the last character
};

std::vector<Line> splitLines(const std::string& text);

// A message with every word (a run of characters without a space) longer than a screenful
// cut to its first 40 characters and "...": a token echoed from the source stays readable
// however long it is. A closing quote stays.
std::string withLongWordsCut(const std::string& reason);

class SourceText {
public:
    explicit SourceText(const std::string& fileName) : fileName(fileName) { }

    // Reads the tokens of one line from left to right.
    struct Cursor {
        const SourceText& source;
        const Line& line;
        size_t index = 0;
        bool atEnd() const { return index >= line.tokens.size(); }
        const Token& peek() const { return line.tokens[index]; }
        const Token& next(const char* what)
        {
            if (atEnd())
                source.fail(line.number, line.endColumn, std::string("expected ") + what);
            return line.tokens[index++];
        }
        void finish()
        {
            if (!atEnd())
                source.fail(line.number, peek().column, "unexpected \"" + peek().text + "\"");
        }
    };

    [[noreturn]] void fail(int line, int column, const std::string& reason) const
    {
        throw SourceError(fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                          withLongWordsCut(reason));
    }
    [[noreturn]] void fail(const Line& line, const Token& token, const std::string& reason) const
    {
        fail(line.number, token.column, reason);
    }

    // A remark that does not stop the compile: "<file>:<line>:<column>: warning: <reason>".
    void warn(int line, int column, const std::string& reason) const
    {
        warnings.push_back(fileName + ":" + std::to_string(line) + ":" + std::to_string(column) +
                           ": warning: " + withLongWordsCut(reason));
    }
    void warn(const Line& line, const Token& token, const std::string& reason) const
    {
        warn(line.number, token.column, reason);
    }
    // The warnings in the order the compile met them.
    mutable std::vector<std::string> warnings;

    // A whole number in decimal or 0x hex within minimum..maximum.
    int64_t integer(const Line& line, const Token& token, int64_t minimum, int64_t maximum, const char* what) const;
    // A float in the notation of floattext.h, as bits.
    uint32_t floatValue(const Line& line, const Token& token, const char* what) const;
    // A note name or a key number 0..255.
    int key(const Line& line, const Token& token) const;
    // The key of the note name `text` (part of `token`); fails for a note outside 0..127, and
    // gives -1 for text that is no note name.
    int noteKey(const Line& line, const Token& token, const std::string& text) const;
    // The index of the "end" line that closes the block starting at lines[start].
    size_t blockEnd(const std::vector<Line>& lines, size_t start) const;

    // Gives an instrument channel a name (from its patch) that stands for its number.
    void nameChannel(const Line& line, const Token& name, int channel);
    // A channel 0..maximum by number or by name.
    int channel(const Line& line, const Token& token, int maximum, const char* what) const;
    const std::map<std::string, int>& names() const { return channelNames; }

private:
    std::string fileName;
    std::map<std::string, int> channelNames;
};

} // namespace OrvexTool
