#pragma once
// The events of a track source's music with their times in samples, merged into the
// playing order of the block's event section.
#include <cstdint>
#include <vector>

#include "sourcetext.h"
#include "trackblock.h"

namespace OrvexTool {

class EventTimeline {
public:
    explicit EventTimeline(const SourceText& source) : source(source) { }

    void add(int64_t time, int rank, const EventRecord& event);
    // The first music statement: errors about the event section as a whole point there.
    void noteMusicLine(int line)
    {
        if (!musicLine)
            musicLine = line;
    }
    // Every event in playing order, each delta counted from the one before (the first from
    // time 0).
    std::vector<EventRecord> events();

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

    const SourceText& source;
    std::vector<TimedEvent> music;
    int musicLine = 0;
};

} // namespace OrvexTool
