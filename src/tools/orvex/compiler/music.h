#pragma once
// The music of a track source: tempo, patterns, the sequences that play them and plain
// timed events, merged into the event section of the block.
#include <map>
#include <string>
#include <vector>

#include "format/controllernames.h"
#include "compiler/eventtimeline.h"
#include "compiler/patterncompiler.h"
#include "format/sourcetext.h"
#include "format/trackblock.h"

namespace OrvexTool {

class MusicCompiler {
public:
    explicit MusicCompiler(const SourceText& source)
        : source(source), controllers(source), timeline(source), patterns(source, controllers, timeline)
    {
    }

    // Reads the music statement at lines[i] (tempo, rowsPerBeat, beatsPerBar, pattern, sequence,
    // events)
    // and moves i to its last line; false when the line is not a music statement.
    bool statement(const std::vector<Line>& lines, size_t& i);
    // Every event of the music in playing order, each delta counted from the one before
    // (the first from time 0).
    std::vector<EventRecord> events();
    // Where each of those events was written, in the same order.
    const std::vector<SourcePlace>& eventPlaces() const { return timeline.eventPlaces(); }
    // Makes the controllers of a chain node known to the music as LABEL.PARAMETER; a label
    // used in two chains names no controller.
    void nodeControllers(const std::string& label, const NodeKind& kind, int firstController);
    SourceTiming timing() const { return patterns.timing(); }
    // Where the music first places an event on each instrument channel that it uses.
    const std::map<int, SourcePlace>& channelsUsed() const { return timeline.channelsUsed(); }

private:
    void timedEvents(const std::vector<Line>& lines, size_t start, size_t end);
    void eventBody(SourceText::Cursor& in, EventRecord& event);

    const SourceText& source;
    ControllerNames controllers;
    EventTimeline timeline;
    PatternCompiler patterns;
};

} // namespace OrvexTool
