#pragma once
// The events of a track source's music with their times in samples, merged into the
// playing order of the block's event section.
#include <cstdint>
#include <map>
#include <vector>

#include "format/sourcetext.h"
#include "format/trackblock.h"

namespace OrvexTool {

// The most events a source may give a track. The block counts its events in 32 bits and the
// engine's lists in signed 32 bits, but a player holds the whole list and a copy of it per
// instrument channel (17 x 8 bytes an event): at this cap, a 32 MiB event section and
// about 570 MB in a player.
constexpr uint64_t maxTrackEvents = uint64_t(1) << 22;

struct SourcePlace {
    int line;
    int column;
};

class EventTimeline {
public:
    explicit EventTimeline(const SourceText& source) : source(source) { }

    // An event at `time` samples, from the statement at `place`: a time that does not fit in
    // the block is reported there. `written` is where the event itself is written, when that
    // is elsewhere (a pattern's note, placed by a sequence item).
    void add(int64_t time, int rank, const EventRecord& event, SourcePlace place);
    void add(int64_t time, int rank, const EventRecord& event, SourcePlace place, SourcePlace written);
    // Makes room for `count` more events for the statement at line:column, which fails when
    // the track would then hold more than maxTrackEvents.
    void claim(uint64_t count, int line, int column);
    // An event of the statement at line:column goes to instrument channel `channel`.
    void noteChannel(int channel, int line, int column) { channels.emplace(channel, SourcePlace{line, column}); }
    const std::map<int, SourcePlace>& channelsUsed() const { return channels; }
    // Every event in playing order, each delta counted from the one before (the first from
    // time 0).
    std::vector<EventRecord> events();
    // Where each of those events was written, in the same order (once events() has run).
    const std::vector<SourcePlace>& eventPlaces() const { return places; }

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
        SourcePlace place;
        SourcePlace written;
    };

    const SourceText& source;
    std::vector<TimedEvent> music;
    uint64_t claimed = 0;
    std::map<int, SourcePlace> channels;
    std::vector<SourcePlace> places;
};

} // namespace OrvexTool
