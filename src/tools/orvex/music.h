#pragma once
// The music of a track source: tempo, patterns, the sequences that play them and plain
// timed events, merged into the event section of the block.
#include <map>
#include <string>
#include <vector>

#include "sourcetext.h"
#include "trackblock.h"

namespace OrvexTool {

class MusicCompiler {
public:
    explicit MusicCompiler(const SourceText& source) : source(source) { }

    // Reads the music statement at lines[i] (tempo, rowsPerBeat, pattern, sequence, events)
    // and moves i to its last line; false when the line is not a music statement.
    bool statement(const std::vector<Line>& lines, size_t& i);
    // Every event of the music in playing order, each delta counted from the one before
    // (the first from time 0).
    std::vector<EventRecord> events();
    // Makes the controllers of a chain node known to the music as LABEL.PARAMETER; a label
    // used in two chains names no controller.
    void nodeControllers(const std::string& label, const NodeKind& kind, int firstController);

private:
    // One event of the music with its time in samples. At equal times, the note offs with
    // which patterns end notes started earlier (rank 0) come before everything else, so a note
    // ending on the row where the next one starts does not silence the new one; otherwise
    // events keep the order of the source.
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
        enum Kind { Play, Rest, Jump } kind;
        std::string pattern; // Play
        int64_t rows;        // Rest: rows to skip; Jump: the row to go on from
        int repeat;          // Play
        int transpose;       // Play: semitones added to every key
        int line;
        int column;
    };

    struct Sequence {
        int channel;
        std::vector<SequenceStep> steps;
    };

    // The controller that a name (ccN, a patch controller or LABEL.PARAMETER) stands for.
    int controllerNumber(const Line& line, const Token& token, const std::string& name) const;
    void tempoStatement(const Line& line);
    void rowsPerBeatStatement(const Line& line);
    void pattern(const std::vector<Line>& lines, size_t start, size_t end);
    void sequence(const Line& line);
    void timedEvents(const std::vector<Line>& lines, size_t start, size_t end);
    void eventBody(SourceText::Cursor& in, EventRecord& event);
    void playSequences();
    int key(const SequenceStep& step, const PatternItem& item) const;
    int64_t rowTime(int64_t row) const;
    void add(int64_t time, int rank, const EventRecord& event);

    const SourceText& source;
    double tempo = 120.0;
    int64_t rowsPerBeat = 4;
    bool tempoSeen = false, rowsPerBeatSeen = false;
    std::map<std::string, Pattern> patterns;
    std::map<std::string, int> nodeControllerNumbers; // -1: the label is used in two chains
    std::vector<Sequence> sequences;
    std::vector<TimedEvent> music;
    int musicLine = 0;
};

} // namespace OrvexTool
