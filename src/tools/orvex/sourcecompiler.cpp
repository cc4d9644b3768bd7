#include "sourcecompiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "floattext.h"
#include "notenames.h"

namespace OrvexTool {

namespace {

struct Token {
    std::string text;
    int column;
};

struct Line {
    int number;
    std::vector<Token> tokens;
    int endColumn; // the column just after the last character
};

// Whitespace separates tokens; a '#' that starts a token starts a comment (so C#4 is a note).
std::vector<Line> splitLines(const std::string& text)
{
    std::vector<Line> lines;
    size_t start = 0;
    int number = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string row = text.substr(start, end - start);
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
        ++number;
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
        if (!line.tokens.empty())
            lines.push_back(line);
        if (end == text.size())
            break;
        start = end + 1;
    }
    return lines;
}

// One event of the music with its time in samples. At equal times, the note offs that
// patterns produce come before everything else, so a note ending on the row where the next
// one starts does not silence the new one; otherwise events keep the order of the source.
struct TimedEvent {
    int64_t time;
    int rank;
    uint64_t order;
    EventRecord event;
};

enum class ItemKind { NoteOn, NoteOff, AllOff, Controller };

struct PatternItem {
    ItemKind kind;
    int row;
    int key = 0;
    int velocity = 0;
    int length = 0; // rows until the note off; 0 = held
    int controller = 0;
    int from = 0, to = 0, steps = 1; // a controller move: steps events from `from` to `to`
    int line = 0;
    int column = 0;
};

struct Pattern {
    int rows;
    std::vector<PatternItem> items;
};

struct SequenceStep {
    std::string pattern; // empty: a rest
    int64_t rows;        // rests only
    int repeat;
    int line;
    int column;
};

struct Sequence {
    int channel;
    std::vector<SequenceStep> steps;
};

class Compiler {
public:
    explicit Compiler(const std::string& fileName) : fileName(fileName) {}
    TrackBlock run(const std::vector<Line>& lines);

private:
    // Reads the tokens of one line from left to right.
    struct Cursor {
        Compiler& compiler;
        const Line& line;
        size_t index = 0;
        bool atEnd() const { return index >= line.tokens.size(); }
        const Token& peek() const { return line.tokens[index]; }
        const Token& next(const char* what)
        {
            if (atEnd())
                compiler.fail(line.number, line.endColumn, std::string("expected ") + what);
            return line.tokens[index++];
        }
        void finish()
        {
            if (!atEnd())
                compiler.fail(line.number, peek().column, "unexpected \"" + peek().text + "\"");
        }
    };

    [[noreturn]] void fail(int line, int column, const std::string& reason)
    {
        throw SourceError(fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + reason);
    }
    [[noreturn]] void fail(const Line& line, const Token& token, const std::string& reason)
    {
        fail(line.number, token.column, reason);
    }

    int64_t integer(const Line& line, const Token& token, int64_t minimum, int64_t maximum, const char* what);
    uint32_t floatValue(const Line& line, const Token& token, const char* what);
    int key(const Line& line, const Token& token);
    size_t blockEnd(const std::vector<Line>& lines, size_t start);

    void patch(const std::vector<Line>& lines, size_t start, size_t end);
    void chain(const std::vector<Line>& lines, size_t start, size_t end);
    void pattern(const std::vector<Line>& lines, size_t start, size_t end);
    void sequence(const Line& line);
    void events(const std::vector<Line>& lines, size_t start, size_t end);
    void eventBody(Cursor& in, EventRecord& event);
    void playSequences();
    int64_t rowTime(int64_t row) const;
    void add(int64_t time, int rank, const EventRecord& event);

    std::string fileName;
    TrackBlock block;
    bool chainSeen[channelCount] = {};
    int chainLine[channelCount] = {};
    int patchLine[instrumentChannels] = {};
    int maskLine = 0, maskColumn = 0;
    uint32_t givenMask = 0;
    double tempo = 120.0;
    int64_t rowsPerBeat = 4;
    bool tempoSeen = false, rowsPerBeatSeen = false;
    std::map<std::string, Pattern> patterns;
    std::vector<Sequence> sequences;
    std::vector<TimedEvent> music;
    int musicLine = 0;
};

int64_t Compiler::integer(const Line& line, const Token& token, int64_t minimum, int64_t maximum, const char* what)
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
        if (value > ((int64_t(1) << 62) - digit) / base)
            fail(line, token, std::string(what) + " " + t + " is out of range");
        value = value * base + digit;
    }
    if (negative)
        value = -value;
    if (value < minimum || value > maximum)
        fail(line, token, std::string(what) + " " + t + " is outside " + std::to_string(minimum) + ".." +
                              std::to_string(maximum));
    return value;
}

uint32_t Compiler::floatValue(const Line& line, const Token& token, const char* what)
{
    uint32_t bits;
    if (!parseFloatText(token.text, bits))
        fail(line, token, std::string("expected ") + what + " (a float), found \"" + token.text + "\"");
    return bits;
}

int Compiler::key(const Line& line, const Token& token)
{
    int value;
    if (parseNoteName(token.text, value))
        return value;
    if (!token.text.empty() && token.text[0] >= '0' && token.text[0] <= '9')
        return static_cast<int>(integer(line, token, 0, 255, "a key"));
    fail(line, token, "expected a key (a note such as C4 or F#2, or a number 0..255), found \"" + token.text + "\"");
}

size_t Compiler::blockEnd(const std::vector<Line>& lines, size_t start)
{
    for (size_t i = start + 1; i < lines.size(); ++i)
        if (lines[i].tokens[0].text == "end") {
            if (lines[i].tokens.size() > 1)
                fail(lines[i], lines[i].tokens[1], "unexpected \"" + lines[i].tokens[1].text + "\" after end");
            return i;
        }
    fail(lines[start], lines[start].tokens[0], "\"" + lines[start].tokens[0].text + "\" without \"end\"");
}

TrackBlock Compiler::run(const std::vector<Line>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const Token& word = line.tokens[0];
        Cursor in{*this, line, 1};
        if (word.text == "tempo") {
            if (tempoSeen)
                fail(line, word, "the tempo is given twice");
            tempoSeen = true;
            const Token& value = in.next("beats per minute");
            uint32_t bits = floatValue(line, value, "beats per minute");
            tempo = bitsFloat(bits);
            if (!(tempo > 0) || !std::isfinite(tempo))
                fail(line, value, "the tempo must be above 0");
            in.finish();
        } else if (word.text == "rowsPerBeat") {
            if (rowsPerBeatSeen)
                fail(line, word, "rowsPerBeat is given twice");
            rowsPerBeatSeen = true;
            rowsPerBeat = integer(line, in.next("rows per beat"), 1, 1000, "rows per beat");
            in.finish();
        } else if (word.text == "channelMask") {
            if (maskLine)
                fail(line, word, "channelMask is given twice");
            const Token& value = in.next("a mask");
            givenMask = static_cast<uint32_t>(integer(line, value, 0, 0xFFFFFFFFll, "a mask"));
            maskLine = line.number;
            maskColumn = value.column;
            in.finish();
        } else if (word.text == "patch" || word.text == "chain" || word.text == "pattern" ||
                   word.text == "events") {
            size_t end = blockEnd(lines, i);
            if (word.text == "patch")
                patch(lines, i, end);
            else if (word.text == "chain")
                chain(lines, i, end);
            else if (word.text == "pattern")
                pattern(lines, i, end);
            else
                events(lines, i, end);
            i = end;
        } else if (word.text == "sequence") {
            sequence(line);
        } else if (word.text == "end") {
            fail(line, word, "\"end\" without a block to close");
        } else {
            fail(line, word, "unknown statement \"" + word.text + "\"");
        }
    }

    uint32_t patchBits = block.channelMask & 0xFFFFu;
    if (maskLine) {
        if ((givenMask & 0xFFFFu) != patchBits)
            fail(maskLine, maskColumn, "channelMask bits 0..15 must name exactly the channels with a patch");
        block.channelMask = givenMask;
    }
    for (int channel = 0; channel < instrumentChannels; ++channel)
        if (block.hasPatch(channel) && !chainSeen[channel])
            fail(patchLine[channel], 1, "channel " + std::to_string(channel) + " has a patch but no chain");

    playSequences();
    std::stable_sort(music.begin(), music.end(), [](const TimedEvent& a, const TimedEvent& b) {
        if (a.time != b.time)
            return a.time < b.time;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.order < b.order;
    });
    int64_t previous = 0;
    for (const TimedEvent& timed : music) {
        int64_t delta = timed.time - previous;
        if (delta > INT32_MAX || delta < INT32_MIN)
            fail(musicLine, 1, "two successive events lie more than 2^31 samples apart");
        EventRecord event = timed.event;
        event.delta = static_cast<int32_t>(delta);
        block.events.push_back(event);
        previous = timed.time;
    }
    if (block.events.size() > 0xFFFFFFFFull)
        fail(musicLine, 1, "too many events");
    return block;
}

void Compiler::patch(const std::vector<Line>& lines, size_t start, size_t end)
{
    const Line& head = lines[start];
    Cursor top{*this, head, 1};
    const Token& channelToken = top.next("a channel 0..15");
    int channel = static_cast<int>(integer(head, channelToken, 0, instrumentChannels - 1, "channel"));
    top.finish();
    if (block.hasPatch(channel))
        fail(head, channelToken, "channel " + std::to_string(channel) + " has a patch already (line " +
                                     std::to_string(patchLine[channel]) + ")");
    block.channelMask |= 1u << channel;
    patchLine[channel] = head.number;
    PatchSection& patch = block.patches[channel];
    defaultPatchRecord(patch.record);
    std::set<int> assigned;
    bool maskGiven = false;
    auto claim = [&](const Line& line, const Token& token, int offset, const std::string& name) {
        if (!assigned.insert(offset).second)
            fail(line, token, name + " is set twice");
    };

    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        Cursor in{*this, line, 0};
        const Token& first = in.peek();
        if (first.text == "route") {
            in.next("route");
            ModulationEntryRecord entry;
            const Token& source = in.next("a modulation source");
            if (!modulationSourceFromName(source.text.c_str(), entry.source))
                fail(line, source, "unknown modulation source \"" + source.text +
                                       "\" (Envelope1..4, Lfo1, Lfo2, Osc1..3)");
            const Token& arrow = in.next("\"->\"");
            if (arrow.text != "->")
                fail(line, arrow, "expected \"->\", found \"" + arrow.text + "\"");
            const Token& target = in.next("a modulation target");
            int list = modulationTargetFromName(target.text.c_str());
            if (list < 0)
                fail(line, target, "unknown modulation target \"" + target.text + "\"");
            entry.depthBits = floatValue(line, in.next("a depth"), "a depth");
            bool depthSourceGiven = false;
            while (!in.atEnd()) {
                const Token& option = in.next("");
                if (depthSourceGiven)
                    fail(line, option, "the depth source is given twice");
                depthSourceGiven = true;
                if (option.text == "by") {
                    const Token& depth = in.next("Depth0..Depth3");
                    if (depth.text.size() != 6 || depth.text.compare(0, 5, "Depth") != 0 || depth.text[5] < '0' ||
                        depth.text[5] > '3')
                        fail(line, depth, "expected Depth0..Depth3, found \"" + depth.text + "\"");
                    entry.depthSource = static_cast<int8_t>(depth.text[5] - '0');
                } else if (option.text == "depthSource") {
                    entry.depthSource =
                        static_cast<int8_t>(integer(line, in.next("a depth source"), -128, 3, "depth source"));
                } else {
                    fail(line, option, "unexpected \"" + option.text + "\" (by DepthN or depthSource N may follow)");
                }
            }
            if (patch.modulations[list].size() >= maxListEntries)
                fail(line, target, std::string("more than 128 routes to ") + modulationTargetNames[list]);
            patch.modulations[list].push_back(entry);
        } else if (first.text == "modulatorMask") {
            in.next("");
            if (maskGiven)
                fail(line, first, "modulatorMask is set twice");
            maskGiven = true;
            patch.modulatorMask = static_cast<uint32_t>(integer(line, in.next("a mask"), 0, 0xFFFFFFFFll, "a mask"));
            in.finish();
        } else if (first.text == "padding") {
            in.next("");
            const Token& offsetToken = in.next("the offset of a padding range");
            int64_t offset = integer(line, offsetToken, 0, patchRecordSize, "offset");
            const PaddingRange* range = nullptr;
            for (const PaddingRange& r : paddingRanges)
                if (r.offset == offset)
                    range = &r;
            if (!range)
                fail(line, offsetToken, "no padding range starts at offset " + offsetToken.text + " (85, 106, 210, 221)");
            claim(line, offsetToken, range->offset, "padding " + offsetToken.text);
            for (int b = 0; b < range->size; ++b)
                patch.record[range->offset + b] =
                    static_cast<unsigned char>(integer(line, in.next("a byte"), 0, 255, "a byte"));
            in.finish();
        } else if (first.text == "envelopes") {
            in.next("");
            const Token& setToken = in.next("an envelope set 1..4");
            int set = static_cast<int>(integer(line, setToken, 1, envelopeSetCount, "envelope set"));
            if (in.atEnd())
                fail(line.number, line.endColumn, "expected attack, decay, sustain or release");
            while (!in.atEnd()) {
                const Token& part = in.next("");
                int p = 0;
                while (p < 4 && part.text != envelopePartNames[p])
                    ++p;
                if (p == 4)
                    fail(line, part, "expected attack, decay, sustain or release, found \"" + part.text + "\"");
                claim(line, part, envelopeOffset(set, p), "envelopes " + std::to_string(set) + " " + part.text);
                uint32_t bits = floatValue(line, in.next("a value"), "a value");
                std::memcpy(patch.record + envelopeOffset(set, p), &bits, 4);
            }
        } else {
            while (!in.atEnd()) {
                const Token& name = in.next("");
                const PatchField* field = findPatchField(name.text.c_str());
                if (!field)
                    fail(line, name, "unknown patch field \"" + name.text + "\"");
                claim(line, name, field->offset, name.text);
                const Token& value = in.next("a value");
                unsigned char* at = patch.record + field->offset;
                if (field->kind == FieldKind::Float) {
                    uint32_t bits = floatValue(line, value, "a value");
                    std::memcpy(at, &bits, 4);
                } else if (field->kind == FieldKind::Flag) {
                    if (value.text == "on")
                        *at = 1;
                    else if (value.text == "off")
                        *at = 0;
                    else
                        *at = static_cast<unsigned char>(integer(line, value, 0, 255, "a flag (on, off or 0..255)"));
                } else {
                    int named;
                    int32_t v;
                    if (kindValueFromName(field->kind, value.text.c_str(), named))
                        v = named;
                    else
                        v = static_cast<int32_t>(integer(line, value, INT32_MIN, INT32_MAX, "a whole number"));
                    std::memcpy(at, &v, 4);
                }
            }
        }
    }
    if (!maskGiven)
        patch.modulatorMask = sourcesOf(patch);
}

void Compiler::chain(const std::vector<Line>& lines, size_t start, size_t end)
{
    const Line& head = lines[start];
    Cursor top{*this, head, 1};
    const Token& channelToken = top.next("a chain 0..21");
    int channel = static_cast<int>(integer(head, channelToken, 0, channelCount - 1, "chain"));
    top.finish();
    if (chainSeen[channel])
        fail(head, channelToken, "chain " + std::to_string(channel) + " is given twice (line " +
                                     std::to_string(chainLine[channel]) + ")");
    if (!block.hasChain(channel))
        fail(head, channelToken, "channel " + std::to_string(channel) +
                                     " has no patch (a chain needs its patch earlier in the source)");
    chainSeen[channel] = true;
    chainLine[channel] = head.number;
    ChainSection& chain = block.chains[channel];

    struct PendingInput {
        size_t node;
        const Line* line;
        const Token* token;
    };
    std::vector<PendingInput> pending;
    std::map<std::string, size_t> labels;
    std::vector<std::set<int>> assigned;
    std::vector<const Line*> nodeLines;
    std::vector<bool> controllersGiven;

    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        Cursor in{*this, line, 0};
        const NodeKind* kind = nodeKindByWord(in.peek().text.c_str());
        if (kind) {
            const Token& typeToken = in.next("");
            if (chain.nodes.size() >= maxChainNodes)
                fail(line, typeToken, "more than 64 nodes in chain " + std::to_string(channel));
            const Token& label = in.next("a label for the node");
            const std::string& l = label.text;
            if (!(std::isalpha(static_cast<unsigned char>(l[0])) || l[0] == '_') ||
                l.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
                fail(line, label, "expected a label (a letter, then letters, digits or _), found \"" + l + "\"");
            if (!labels.emplace(l, chain.nodes.size()).second)
                fail(line, label, "the label \"" + l + "\" is used twice in chain " + std::to_string(channel));
            NodeRecord node;
            node.type = kind->type;
            if (kind->type == typeChannel)
                node.channelIndex = static_cast<uint8_t>(channel);
            for (int p = 0; p < kind->floatCount; ++p)
                node.parameterBits.push_back(floatBits(kind->defaults[p]));
            chain.nodes.push_back(node);
            assigned.emplace_back();
            nodeLines.push_back(&line);
            controllersGiven.push_back(false);
        } else if (chain.nodes.empty()) {
            fail(line, in.peek(), "expected a node type (mix, channel, distortion, reverb, tapeecho, compressor, "
                                  "decimator), found \"" + in.peek().text + "\"");
        }
        size_t n = chain.nodes.size() - 1;
        NodeRecord& node = chain.nodes[n];
        const NodeKind& nodeKind = *nodeKindByType(node.type);
        while (!in.atEnd()) {
            const Token& name = in.next("");
            if (name.text == "<-") {
                const Token& input = in.next("an input (a label or a node index)");
                if (node.inputs.size() >= 255)
                    fail(line, input, "more than 255 inputs");
                node.inputs.push_back(0);
                pending.push_back({n, &line, &input});
                continue;
            }
            if (name.text == "controllers") {
                if (controllersGiven[n])
                    fail(line, name, "controllers is set twice");
                controllersGiven[n] = true;
                const Token& value = in.next("the first controller 0..128");
                node.firstControllerIndex =
                    static_cast<uint8_t>(integer(line, value, 0, maxControllerIndex, "first controller"));
                continue;
            }
            int p = nodeParameterIndex(nodeKind, name.text.c_str());
            if (p < 0)
                fail(line, name, "a " + std::string(nodeKind.word) + " node has no parameter \"" + name.text + "\"");
            if (!assigned[n].insert(p).second)
                fail(line, name, name.text + " is set twice");
            if (nodeKind.type == typeChannel) {
                node.channelIndex = static_cast<uint8_t>(integer(line, in.next("a channel index 0..21"), 0,
                                                                 channelCount - 1, "channel index"));
            } else if (nodeKind.type == typeMix && p == mixSendsIndex) {
                int count = 0;
                uint32_t bits;
                while (!in.atEnd() && count < mixSendCount && parseFloatText(in.peek().text, bits)) {
                    node.parameterBits[mixSendsIndex + count++] = bits;
                    in.next("");
                }
                if (count == 0)
                    floatValue(line, in.next("send levels"), "a send level");
            } else {
                node.parameterBits[p] = floatValue(line, in.next("a value"), "a value");
            }
        }
    }

    for (const PendingInput& input : pending) {
        NodeRecord& node = chain.nodes[input.node];
        size_t slot = 0;
        for (const PendingInput& other : pending) {
            if (&other == &input)
                break;
            if (other.node == input.node)
                ++slot;
        }
        const std::string& t = input.token->text;
        size_t index;
        if (t[0] >= '0' && t[0] <= '9')
            index = static_cast<size_t>(integer(*input.line, *input.token, 0, 255, "a node index"));
        else {
            auto found = labels.find(t);
            if (found == labels.end())
                fail(*input.line, *input.token, "no node \"" + t + "\" in chain " + std::to_string(channel));
            index = found->second;
        }
        if (index >= chain.nodes.size())
            fail(*input.line, *input.token, "chain " + std::to_string(channel) + " has no node " + std::to_string(index));
        node.inputs[slot] = static_cast<uint8_t>(index);
    }
    for (size_t n = 0; n < chain.nodes.size(); ++n) {
        const NodeRecord& node = chain.nodes[n];
        size_t wanted = node.type == typeChannel ? 0 : 1;
        if (node.inputs.size() != wanted)
            fail(*nodeLines[n], nodeLines[n]->tokens[0],
                 "a " + std::string(nodeKindByType(node.type)->word) + " node takes " +
                     (wanted ? "one input (<- LABEL)" : "no input"));
    }
    if (!chain.nodes.empty() && chain.nodes[0].type != typeMix)
        fail(*nodeLines[0], nodeLines[0]->tokens[0], "the first node of a chain must be its mix node");
}

void Compiler::pattern(const std::vector<Line>& lines, size_t start, size_t end)
{
    const Line& head = lines[start];
    Cursor top{*this, head, 1};
    const Token& name = top.next("a pattern name");
    const Token& rowsToken = top.next("the number of rows");
    Pattern pattern;
    pattern.rows = static_cast<int>(integer(head, rowsToken, 1, 1 << 20, "rows"));
    top.finish();
    if (patterns.count(name.text))
        fail(head, name, "the pattern \"" + name.text + "\" is defined twice");
    int velocity = 200;
    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        Cursor in{*this, line, 0};
        if (in.peek().text == "velocity") {
            in.next("");
            velocity = static_cast<int>(integer(line, in.next("a velocity 0..255"), 0, 255, "velocity"));
            in.finish();
            continue;
        }
        // A line is a row number and its items; further numbers start further rows.
        int row = 0;
        bool rowHasItems = true;
        const Token* rowToken = nullptr;
        while (!in.atEnd()) {
            const Token& token = in.next("");
            const std::string& t = token.text;
            if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
                if (!rowHasItems)
                    fail(line, token, "expected notes or controller moves for row " + rowToken->text);
                row = static_cast<int>(integer(line, token, 0, pattern.rows - 1, "row"));
                rowToken = &token;
                rowHasItems = false;
                continue;
            }
            if (!rowToken)
                fail(line, token, "expected a row number, found \"" + t + "\"");
            rowHasItems = true;
            PatternItem item;
            item.row = row;
            item.line = line.number;
            item.column = token.column;
            auto number = [&](const std::string& text, int64_t minimum, int64_t maximum, const char* what) {
                Token part{text, token.column};
                return static_cast<int>(integer(line, part, minimum, maximum, what));
            };
            if (t == "off") {
                item.kind = ItemKind::AllOff;
            } else if (t.compare(0, 4, "off:") == 0) {
                item.kind = ItemKind::NoteOff;
                if (!parseNoteName(t.substr(4), item.key))
                    fail(line, token, "expected a note after off:, found \"" + t.substr(4) + "\"");
            } else {
                size_t colon = t.find(':');
                std::string head = t.substr(0, colon);
                int controller = -1;
                if (head.compare(0, 2, "cc") == 0 && head.size() > 2 && head[2] >= '0' && head[2] <= '9')
                    controller = number(head.substr(2), 0, controllerCount - 1, "controller");
                else if (patchControllerFromName(head.c_str()) >= 0)
                    controller = patchControllerFromName(head.c_str());
                if (controller >= 0) {
                    if (colon == std::string::npos)
                        fail(line, token, "expected a value after the controller, as in " + head + ":64");
                    item.kind = ItemKind::Controller;
                    item.controller = controller;
                    std::string value = t.substr(colon + 1);
                    size_t arrow = value.find('>');
                    if (arrow == std::string::npos) {
                        item.from = item.to = number(value, 0, 255, "controller value");
                    } else {
                        size_t slash = value.find('/', arrow);
                        if (slash == std::string::npos)
                            fail(line, token, "a controller move needs its length in rows, as in cc12:0>127/16");
                        item.from = number(value.substr(0, arrow), 0, 255, "controller value");
                        item.to = number(value.substr(arrow + 1, slash - arrow - 1), 0, 255, "controller value");
                        item.steps = number(value.substr(slash + 1), 1, 1 << 20, "rows");
                    }
                } else {
                    item.kind = ItemKind::NoteOn;
                    item.velocity = velocity;
                    size_t slash = t.find('/');
                    std::string note = t.substr(0, std::min(colon, slash));
                    if (!parseNoteName(note, item.key))
                        fail(line, token, "expected a note (C4, F#2, Bb3), off, off:NOTE or a controller move, "
                                          "found \"" + t + "\"");
                    if (colon != std::string::npos)
                        item.velocity = number(t.substr(colon + 1, slash == std::string::npos ? std::string::npos
                                                                                               : slash - colon - 1),
                                               0, 255, "velocity");
                    if (slash != std::string::npos)
                        item.length = number(t.substr(slash + 1), 1, 1 << 20, "note length in rows");
                }
            }
            pattern.items.push_back(item);
        }
        if (!rowHasItems)
            fail(line.number, line.endColumn, "expected notes or controller moves for row " + rowToken->text);
    }
    std::stable_sort(pattern.items.begin(), pattern.items.end(),
                     [](const PatternItem& a, const PatternItem& b) { return a.row < b.row; });
    patterns.emplace(name.text, pattern);
}

void Compiler::sequence(const Line& line)
{
    Cursor in{*this, line, 1};
    Sequence sequence;
    sequence.channel =
        static_cast<int>(integer(line, in.next("a channel 0..15"), 0, instrumentChannels - 1, "channel"));
    if (in.atEnd())
        fail(line.number, line.endColumn, "expected patterns");
    while (!in.atEnd()) {
        const Token& token = in.next("");
        SequenceStep step{"", 0, 1, line.number, token.column};
        std::string t = token.text;
        if (t.compare(0, 5, "rest:") == 0) {
            step.rows = integer(line, Token{t.substr(5), token.column}, 1, int64_t(1) << 32, "rest rows");
        } else {
            size_t star = t.find('*');
            if (star != std::string::npos) {
                step.repeat = static_cast<int>(integer(line, Token{t.substr(star + 1), token.column}, 1, 10000, "repeats"));
                t = t.substr(0, star);
            }
            step.pattern = t;
        }
        sequence.steps.push_back(step);
    }
    if (!musicLine)
        musicLine = line.number;
    sequences.push_back(sequence);
}

int64_t Compiler::rowTime(int64_t row) const
{
    return std::llround(static_cast<double>(row) * (60.0 * 44100.0) / (tempo * static_cast<double>(rowsPerBeat)));
}

void Compiler::add(int64_t time, int rank, const EventRecord& event)
{
    music.push_back({time, rank, music.size(), event});
}

void Compiler::playSequences()
{
    std::map<int, int64_t> cursor; // next free row of each channel
    for (const Sequence& sequence : sequences) {
        int64_t& row = cursor[sequence.channel];
        for (const SequenceStep& step : sequence.steps) {
            if (step.pattern.empty()) {
                row += step.rows;
                continue;
            }
            auto found = patterns.find(step.pattern);
            if (found == patterns.end())
                fail(step.line, step.column, "no pattern \"" + step.pattern + "\"");
            const Pattern& pattern = found->second;
            for (int r = 0; r < step.repeat; ++r) {
                std::vector<int> held; // keys started without a length, in starting order
                for (const PatternItem& item : pattern.items) {
                    int64_t at = row + item.row;
                    EventRecord event;
                    event.channel = static_cast<uint8_t>(sequence.channel);
                    switch (item.kind) {
                    case ItemKind::NoteOn:
                        event.command = 0;
                        event.key = static_cast<uint8_t>(item.key);
                        event.value = static_cast<uint8_t>(item.velocity);
                        add(rowTime(at), 1, event);
                        if (item.length) {
                            event.command = 1;
                            event.value = 0;
                            add(rowTime(at + item.length), 0, event);
                        } else {
                            held.push_back(item.key);
                        }
                        break;
                    case ItemKind::NoteOff:
                        event.command = 1;
                        event.key = static_cast<uint8_t>(item.key);
                        add(rowTime(at), 0, event);
                        held.erase(std::remove(held.begin(), held.end(), item.key), held.end());
                        break;
                    case ItemKind::AllOff:
                        event.command = 1;
                        for (int key : held) {
                            event.key = static_cast<uint8_t>(key);
                            add(rowTime(at), 0, event);
                        }
                        held.clear();
                        break;
                    case ItemKind::Controller:
                        event.command = 2;
                        event.key = static_cast<uint8_t>(item.controller);
                        for (int s = 0; s < item.steps; ++s) {
                            int value = item.steps == 1
                                            ? item.to
                                            : item.from + static_cast<int>(std::lround(
                                                              static_cast<double>(item.to - item.from) * s /
                                                              (item.steps - 1)));
                            event.value = static_cast<uint8_t>(value);
                            add(rowTime(at + s), 1, event);
                        }
                        break;
                    }
                }
                row += pattern.rows;
            }
        }
    }
}

void Compiler::eventBody(Cursor& in, EventRecord& event)
{
    const Line& line = in.line;
    event.channel = static_cast<uint8_t>(
        integer(line, in.next("a channel 0..15"), 0, instrumentChannels - 1, "channel"));
    const Token& command = in.next("on, off, cc or cmd");
    if (command.text == "on") {
        event.command = 0;
        event.key = static_cast<uint8_t>(key(line, in.next("a key")));
        event.value = static_cast<uint8_t>(integer(line, in.next("a velocity 0..255"), 0, 255, "velocity"));
    } else if (command.text == "off") {
        event.command = 1;
        event.key = static_cast<uint8_t>(key(line, in.next("a key")));
        if (!in.atEnd())
            event.value = static_cast<uint8_t>(integer(line, in.next(""), 0, 255, "value"));
    } else if (command.text == "cc") {
        event.command = 2;
        const Token& controller = in.next("a controller");
        int named = patchControllerFromName(controller.text.c_str());
        event.key = static_cast<uint8_t>(named >= 0 ? named
                                                    : integer(line, controller, 0, controllerCount - 1, "controller"));
        event.value = static_cast<uint8_t>(integer(line, in.next("a value 0..255"), 0, 255, "value"));
    } else if (command.text == "cmd") {
        event.command = static_cast<uint8_t>(integer(line, in.next("a command byte"), 0, 255, "command"));
        event.key = static_cast<uint8_t>(integer(line, in.next("a key byte"), 0, 255, "key"));
        event.value = static_cast<uint8_t>(integer(line, in.next("a value byte"), 0, 255, "value"));
        if (event.command == 2 && event.key >= controllerCount)
            fail(line, in.line.tokens[in.index - 2], "controller " + std::to_string(event.key) + " is above 159");
    } else {
        fail(line, command, "expected on, off, cc or cmd, found \"" + command.text + "\"");
    }
    in.finish();
}

void Compiler::events(const std::vector<Line>& lines, size_t start, size_t end)
{
    Cursor top{*this, lines[start], 1};
    top.finish();
    if (!musicLine)
        musicLine = lines[start].number;
    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        Cursor in{*this, line, 0};
        const Token& time = in.next("");
        EventRecord event;
        int64_t at;
        if (time.text.size() > 1 && time.text.back() == 's') {
            uint32_t bits;
            std::string seconds = time.text.substr(0, time.text.size() - 1);
            if (!parseFloatText(seconds, bits) || !std::isfinite(bitsFloat(bits)))
                fail(line, time, "expected a time (samples, or seconds as in 1.5s), found \"" + time.text + "\"");
            // Seconds are read in double precision so that long times stay on the sample.
            at = std::llround(std::strtod(seconds.c_str(), nullptr) * 44100.0);
        } else {
            at = integer(line, time, -(int64_t(1) << 62), int64_t(1) << 62, "time in samples");
        }
        eventBody(in, event);
        add(at, 1, event);
    }
}

} // namespace

TrackBlock compileSource(const std::string& text, const std::string& fileName)
{
    Compiler compiler(fileName);
    return compiler.run(splitLines(text));
}

} // namespace OrvexTool
