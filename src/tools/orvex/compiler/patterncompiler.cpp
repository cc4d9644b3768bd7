/*
 * Reads tempo, patterns and sequences, and later plays the sequences as timed events. Reading only
 * stores: patterns by name with their items in row order, sequences in source order with
 * unresolved pattern names. play() then walks each sequence, keeping one row position per channel,
 * turns rows into samples and adds the events to the timeline after claiming room for them.
 * Because tempo and rows per beat are applied at that point, they hold for the whole track
 * wherever they are written.
 */
#include "compiler/patterncompiler.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <utility>

#include "format/didyoumean.h"
#include "format/floattext.h"
#include "format/notenames.h"

namespace OrvexTool {

void PatternCompiler::tempoStatement(const Line& line)
{
    SourceText::Cursor in{source, line, 1};
    if (tempoSeen)
        source.fail(line, line.tokens[0], "the tempo is given twice");
    tempoSeen = true;
    const Token& value = in.next("beats per minute");
    tempo = bitsFloat(source.floatValue(line, value, "beats per minute"));
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // as well. rowTime() divides by the tempo.
    if (!(tempo > 0) || !std::isfinite(tempo))
        source.fail(line, value, "the tempo must be above 0");
    in.finish();
}

void PatternCompiler::rowsPerBeatStatement(const Line& line)
{
    SourceText::Cursor in{source, line, 1};
    if (rowsPerBeatSeen)
        source.fail(line, line.tokens[0], "rowsPerBeat is given twice");
    rowsPerBeatSeen = true;
    // The minimum of 1 keeps the divisor in rowTime() above zero.
    rowsPerBeat = source.integer(line, in.next("rows per beat"), 1, 1000, "rows per beat");
    in.finish();
}

void PatternCompiler::beatsPerBarStatement(const Line& line)
{
    SourceText::Cursor in{source, line, 1};
    if (beatsPerBarSeen)
        source.fail(line, line.tokens[0], "beatsPerBar is given twice");
    beatsPerBarSeen = true;
    // Row times do not depend on this value: rowTime() uses the tempo and rowsPerBeat alone.
    beatsPerBar = static_cast<int>(source.integer(line, in.next("beats per bar"), 1, 64, "beats per bar"));
    in.finish();
}

void PatternCompiler::pattern(const std::vector<Line>& lines, size_t start, size_t end)
{
    const Line& head = lines[start];
    SourceText::Cursor top{source, head, 1};
    const Token& name = top.next("a pattern name");
    const Token& rowsToken = top.next("the number of rows");
    Pattern pattern;
    pattern.rows = static_cast<int>(source.integer(head, rowsToken, 1, 1 << 20, "rows"));
    top.finish();
    const std::string& n = name.text;
    // The allowed characters leave out *, +, -, @ and the colon, which sequence() uses as marks
    // around a pattern name. That keeps a step such as verse+12*2 unambiguous.
    if (!(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_') ||
        n.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
        source.fail(head, name, "expected a pattern name (a letter, then letters, digits or _), found \"" + n + "\"");
    if (patterns.count(name.text))
        source.fail(head, name, "the pattern \"" + name.text + "\" is defined twice");
    // Holds for notes without a velocity of their own until a velocity line changes it for the
    // lines below. Each pattern starts again from 200.
    int velocity = 200;
    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        SourceText::Cursor in{source, line, 0};
        if (in.peek().text == "velocity") {
            in.next("");
            velocity = static_cast<int>(source.integer(line, in.next("a velocity 0..255"), 0, 255, "velocity"));
            in.finish();
            continue;
        }
        // A line is a row number and its items; further numbers start further rows.
        int row = 0;
        // Starts as true so that the first row number is not taken for one that follows an empty
        // row. "0 C4 4 E4" fills rows 0 and 4, while "0 4 C4" fails at the 4.
        bool rowHasItems = true;
        const Token* rowToken = nullptr;
        while (!in.atEnd()) {
            const Token& token = in.next("");
            const std::string& t = token.text;
            // Any token that starts with a digit is a row number, so no item may start with one.
            if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
                if (!rowHasItems)
                    source.fail(line, token, "expected notes or controller moves for row " + rowToken->text);
                row = static_cast<int>(source.integer(line, token, 0, pattern.rows - 1, "row"));
                rowToken = &token;
                rowHasItems = false;
                continue;
            }
            if (!rowToken)
                source.fail(line, token, "expected a row number, found \"" + t + "\"");
            rowHasItems = true;
            PatternItem item;
            item.row = row;
            item.line = line.number;
            item.column = token.column;
            // Parses a piece of the token but gives it the column of the whole token, so errors
            // point at the item.
            auto number = [&](const std::string& text, int64_t minimum, int64_t maximum, const char* what) {
                Token part{text, token.column};
                return static_cast<int>(source.integer(line, part, minimum, maximum, what));
            };
            if (t == "off") {
                item.kind = ItemKind::AllOff;
            } else if (t.compare(0, 4, "off:") == 0) {
                item.kind = ItemKind::NoteOff;
                item.key = source.noteKey(line, token, t.substr(4));
                if (item.key < 0)
                    source.fail(line, token, "expected a note after off:, found \"" + t.substr(4) + "\"");
            } else {
                // Controllers are tried before notes. Without a colon, head is the whole token:
                // substr() with npos takes everything.
                size_t colon = t.find(':');
                std::string head = t.substr(0, colon);
                int controller = controllers.number(line, token, head);
                if (controller >= 0) {
                    if (colon == std::string::npos)
                        source.fail(line, token, "expected a value after the controller, as in " + head + ":64");
                    item.kind = ItemKind::Controller;
                    item.controller = controller;
                    std::string value = t.substr(colon + 1);
                    size_t arrow = value.find('>');
                    if (arrow == std::string::npos) {
                        item.from = item.to = number(value, 0, 255, "controller value");
                    } else {
                        size_t slash = value.find('/', arrow);
                        if (slash == std::string::npos)
                            source.fail(line, token, "a controller move needs its length in rows, as in cc12:0>127/16");
                        // In cc12:0>127/16 the text after the colon splits at > and / into from 0,
                        // to 127 and 16 steps, one step for each row.
                        item.from = number(value.substr(0, arrow), 0, 255, "controller value");
                        item.to = number(value.substr(arrow + 1, slash - arrow - 1), 0, 255, "controller value");
                        item.steps = number(value.substr(slash + 1), 1, 1 << 20, "rows");
                    }
                } else {
                    item.kind = ItemKind::NoteOn;
                    item.velocity = velocity;
                    size_t slash = t.find('/');
                    // npos is the largest size_t, so min() picks whichever mark exists, or the
                    // whole token if neither does. C4:100/8 gives the note C4, velocity 100 and a
                    // length of 8 rows.
                    std::string note = t.substr(0, std::min(colon, slash));
                    item.key = source.noteKey(line, token, note);
                    // A name before a colon that is no note is meant as a controller.
                    if (item.key < 0 && colon != std::string::npos)
                        source.fail(line, token,
                                    "unknown controller \"" + head +
                                        "\" (ccN, a patch controller such as filter1Cutoff, or LABEL.PARAMETER)" +
                                        didYouMean(head, controllers.names()));
                    if (item.key < 0)
                        source.fail(line, token,
                                    "expected a note (C4, F#2, Bb3), off, off:NOTE or a controller move, "
                                    "found \"" +
                                        t + "\"");
                    if (colon != std::string::npos)
                        item.velocity = number(
                            t.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1), 0,
                            255, "velocity");
                    // The minimum is 1 because play() and eventsPerPass() take a length of 0 to
                    // mean that the note is held until an off.
                    if (slash != std::string::npos)
                        item.length = number(t.substr(slash + 1), 1, 1 << 20, "note length in rows");
                }
            }
            pattern.items.push_back(item);
        }
        // The loop catches an empty row when the next number arrives; this catches one at the end
        // of the line.
        if (!rowHasItems)
            source.fail(line.number, line.endColumn, "expected notes or controller moves for row " + rowToken->text);
    }
    // Lines may list rows in any order, but matching an off with its note needs them ascending.
    // The stable sort keeps items of one row as written, so "off C4" and "C4 off" on a row stay
    // different.
    std::stable_sort(pattern.items.begin(), pattern.items.end(),
                     [](const PatternItem& a, const PatternItem& b) { return a.row < b.row; });
    patterns.emplace(name.text, pattern);
}

// Parses the steps without looking up the patterns they name; play() does that, once all of them
// have been read.
void PatternCompiler::sequence(const Line& line)
{
    SourceText::Cursor in{source, line, 1};
    Sequence sequence;
    sequence.channel =
        source.channel(line, in.next("a channel 0..15"), instrumentChannels - 1, "channel");
    if (in.atEnd())
        source.fail(line.number, line.endColumn, "expected patterns");
    while (!in.atEnd()) {
        const Token& token = in.next("");
        SequenceStep step{SequenceStep::Play, "", 0, 1, 0, line.number, token.column};
        std::string t = token.text;
        auto number = [&](const std::string& text, int64_t minimum, int64_t maximum, const char* what) {
            return source.integer(line, Token{text, token.column}, minimum, maximum, what);
        };
        if (t.compare(0, 5, "rest:") == 0) {
            step.kind = SequenceStep::Rest;
            step.rows = number(t.substr(5), 1, int64_t(1) << 32, "rest rows");
        } else if (t[0] == '@') {
            // An absolute row of the track, which may lie before the current one, so that later
            // steps overlap earlier ones.
            step.kind = SequenceStep::Jump;
            step.rows = number(t.substr(1), 0, int64_t(1) << 32, "row");
        } else {
            // The repeat count is cut off first, or it would end up in the transposition's number.
            // verse-12*2 becomes verse-12 repeated twice, then verse moved by -12. A sign in first
            // place is left in the name.
            size_t star = t.find('*');
            if (star != std::string::npos) {
                step.repeat = static_cast<int>(number(t.substr(star + 1), 1, 10000, "repeats"));
                t = t.substr(0, star);
            }
            size_t sign = t.find_last_of("+-");
            if (sign != std::string::npos && sign > 0) {
                step.transpose = static_cast<int>(number(t.substr(sign), -127, 127, "transposition"));
                t = t.substr(0, sign);
            }
            step.pattern = t;
        }
        sequence.steps.push_back(step);
    }
    // The channel counts as used even if the sequence holds nothing but rests.
    timeline.noteChannel(sequence.channel, line.number, line.tokens[1].column);
    sequences.push_back(sequence);
}

// Counts the events that one pass adds in play(), so that the limit is checked before any is
// stored. The two must stay in step: a change to what play() emits for an item needs the same
// change here. C4/4 counts 2; C4 and E4 followed by off count 4. Keys are compared without
// transposition, which shifts all of them alike and so changes no match.
uint64_t PatternCompiler::eventsPerPass(const Pattern& pattern)
{
    uint64_t count = 0;
    std::vector<int> held;
    for (const PatternItem& item : pattern.items) {
        switch (item.kind) {
        case ItemKind::NoteOn:
            count += item.length ? 2 : 1;
            if (!item.length)
                held.push_back(item.key);
            break;
        case ItemKind::NoteOff:
            ++count;
            for (auto note = held.begin(); note != held.end(); ++note)
                if (*note == item.key) {
                    held.erase(note);
                    break;
                }
            break;
        case ItemKind::AllOff:
            count += held.size();
            held.clear();
            break;
        case ItemKind::Controller:
            count += static_cast<uint64_t>(item.steps);
            break;
        }
    }
    return count;
}

int PatternCompiler::key(const SequenceStep& step, const PatternItem& item) const
{
    // The error points at the sequence step, because the same note may fit in other steps. Key 120
    // moved by +12 gives 132 and fails.
    int key = item.key + step.transpose;
    if (key < 0 || key > 127)
        source.fail(step.line, step.column,
                    "the transposition moves the note of line " + std::to_string(item.line) + " outside C-1..G9");
    return key;
}

int64_t PatternCompiler::rowTime(int64_t row) const
{
    // Computed from the row number itself and not by adding up rounded row lengths, so rounding
    // errors do not build up. At tempo 120 and 4 rows per beat a row lasts 5512.5 samples: row 1
    // falls on 5513 and row 2 on 11025, not 11026.
    return std::llround(static_cast<double>(row) * (60.0 * 44100.0) / (tempo * static_cast<double>(rowsPerBeat)));
}

// Adds events and clears nothing, so each call plays all sequences into the timeline again.
void PatternCompiler::play()
{
    std::map<int, int64_t> cursor; // next free row of each channel
    for (const Sequence& sequence : sequences) {
        // A new channel starts at row 0. As this is a reference into the map, a later sequence on
        // the same channel goes on where the earlier one stopped.
        int64_t& row = cursor[sequence.channel];
        for (const SequenceStep& step : sequence.steps) {
            if (step.kind == SequenceStep::Rest) {
                row += step.rows;
                continue;
            }
            if (step.kind == SequenceStep::Jump) {
                row = step.rows;
                continue;
            }
            auto found = patterns.find(step.pattern);
            if (found == patterns.end())
                source.fail(step.line, step.column, "no pattern \"" + step.pattern + "\"");
            const Pattern& pattern = found->second;
            // Claims all repeats of the step at once, so a huge repeat count fails before its
            // events take up memory.
            timeline.claim(eventsPerPass(pattern) * static_cast<uint64_t>(step.repeat), step.line, step.column);
            for (int r = 0; r < step.repeat; ++r) {
                // Notes started without a length: key and start time, in starting order.
                std::vector<std::pair<int, int64_t>> held;
                for (const PatternItem& item : pattern.items) {
                    int64_t at = row + item.row;
                    int64_t time = rowTime(at);
                    EventRecord event;
                    event.channel = static_cast<uint8_t>(sequence.channel);
                    // A note off that ends a note started earlier goes before the events of its time.
                    auto noteOff = [&](int key, int64_t offTime, int64_t startTime) {
                        event.command = 1;
                        event.key = static_cast<uint8_t>(key);
                        event.value = 0;
                        // If rounding puts a note's start and end on the same sample, the off gets
                        // rank 1 and stays behind its own note on; ranked 0 it would come first
                        // and leave the note held. The lambda overwrites the shared event, which
                        // is fine as the timeline has already copied the note on.
                        timeline.add(offTime, startTime < offTime ? 0 : 1, event, {step.line, step.column},
                                     {item.line, item.column});
                    };
                    switch (item.kind) {
                    case ItemKind::NoteOn:
                        event.command = 0;
                        event.key = static_cast<uint8_t>(key(step, item));
                        event.value = static_cast<uint8_t>(item.velocity);
                        timeline.add(time, 1, event, {step.line, step.column}, {item.line, item.column});
                        if (item.length)
                            noteOff(event.key, rowTime(at + item.length), time);
                        else
                            held.push_back({event.key, time});
                        break;
                    case ItemKind::NoteOff: {
                        int k = key(step, item);
                        // This value is below every real time, so an off without a match in this
                        // pass gets rank 0 and goes before the notes that start on its sample.
                        int64_t started = INT64_MIN; // a note of an earlier pattern, or none
                        // The first match is the note that started earliest, in line with how
                        // eventsPerPass() removes it.
                        for (auto note = held.begin(); note != held.end(); ++note)
                            if (note->first == k) {
                                started = note->second;
                                held.erase(note);
                                break;
                            }
                        noteOff(k, time, started);
                        break;
                    }
                    case ItemKind::AllOff:
                        for (const auto& note : held)
                            noteOff(note.first, time, note.second);
                        held.clear();
                        break;
                    case ItemKind::Controller:
                        event.command = 2;
                        event.key = static_cast<uint8_t>(item.controller);
                        for (int s = 0; s < item.steps; ++s) {
                            // Spreads the values evenly so that the last step lands on the target.
                            // From 0 to 127 in 16 steps, step 1 gives 127 / 15 = 8.47, rounded to
                            // 8, and step 15 gives 127. A single step would divide by zero, so it
                            // goes straight to the target.
                            int value = item.steps == 1 ? item.to
                                                        : item.from +
                                    static_cast<int>(std::lround(static_cast<double>(item.to - item.from) * s /
                                                                 (item.steps - 1)));
                            event.value = static_cast<uint8_t>(value);
                            timeline.add(rowTime(at + s), 1, event, {step.line, step.column},
                                         {item.line, item.column});
                        }
                        break;
                    }
                }
                // Advances by the declared number of rows, whatever the row of the last item, so
                // trailing empty rows are kept as silence.
                row += pattern.rows;
            }
        }
    }
}

} // namespace OrvexTool
