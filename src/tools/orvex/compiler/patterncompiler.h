#pragma once
// The pattern music of a track source: tempo, rows per beat, patterns (rows of notes,
// velocities and controller moves) and the sequences that play them on a channel.
#include <map>
#include <string>
#include <vector>

#include "format/controllernames.h"
#include "compiler/eventtimeline.h"
#include "format/sourcetext.h"
#include "compiler/sourcedetails.h"
#include "format/trackblock.h"

namespace OrvexTool {

class PatternCompiler {
public:
    PatternCompiler(const SourceText& source, const ControllerNames& controllers, EventTimeline& timeline)
        : source(source), controllers(controllers), timeline(timeline)
    {
    }

    void tempoStatement(const Line& line);
    void rowsPerBeatStatement(const Line& line);
    void beatsPerBarStatement(const Line& line);
    void pattern(const std::vector<Line>& lines, size_t start, size_t end);
    void sequence(const Line& line);
    // Plays every sequence into the timeline, once all patterns are known.
    void play();
    SourceTiming timing() const { return {tempoSeen, tempo, rowsPerBeat, beatsPerBar}; }

private:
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

    // The events one pass of a pattern adds to the timeline.
    static uint64_t eventsPerPass(const Pattern& pattern);
    int key(const SequenceStep& step, const PatternItem& item) const;
    int64_t rowTime(int64_t row) const;

    const SourceText& source;
    const ControllerNames& controllers;
    EventTimeline& timeline;
    double tempo = 120.0;
    int64_t rowsPerBeat = 4;
    int beatsPerBar = 4;
    bool tempoSeen = false, rowsPerBeatSeen = false, beatsPerBarSeen = false;
    std::map<std::string, Pattern> patterns;
    std::vector<Sequence> sequences;
};

} // namespace OrvexTool
