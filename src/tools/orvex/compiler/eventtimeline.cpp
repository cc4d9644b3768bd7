/*
 * Gathers events in whatever order callers add them and turns them into one list in which each
 * time is a step from its neighbour. Callers claim room first, because adding checks no limit
 * itself. The sort rearranges the stored list, and the places are rebuilt beside the events so
 * that one index serves both.
 */
#include "compiler/eventtimeline.h"

#include <algorithm>

namespace OrvexTool {

std::vector<EventRecord> EventTimeline::events()
{
    // The order field is the position at which an event was added, so no two events compare equal
    // and ties on time and rank keep that position.
    std::stable_sort(music.begin(), music.end(), [](const TimedEvent& a, const TimedEvent& b) {
        if (a.time != b.time)
            return a.time < b.time;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.order < b.order;
    });
    std::vector<EventRecord> events;
    places.clear();
    int64_t previous = 0;
    const TimedEvent* before = nullptr;
    for (const TimedEvent& timed : music) {
        // The block counts each event's time from the one before (the first from 0) in 32 bits.
        int64_t delta = timed.time - previous;
        // The list is sorted, so a negative delta can occur just for the first event, when it lies
        // before sample 0.
        if (delta > INT32_MAX || delta < INT32_MIN) {
            if (!before)
                source.fail(timed.place.line, timed.place.column,
                            "the time " + std::to_string(timed.time) +
                                " samples does not fit: a track's first event lies within 2^31 samples of 0");
            source.fail(timed.place.line, timed.place.column,
                        "the time " + std::to_string(timed.time) + " samples does not fit: it lies " +
                            std::to_string(delta) + " samples from the event before it (line " +
                            std::to_string(before->place.line) + "), and a track holds at most 2^31 - 1 between two");
        }
        before = &timed;
        EventRecord event = timed.event;
        event.delta = static_cast<int32_t>(delta);
        events.push_back(event);
        places.push_back(timed.written);
        previous = timed.time;
    }
    return events;
}

void EventTimeline::claim(uint64_t count, int line, int column)
{
    // Exactly 4194304 claimed events pass; one more fails.
    claimed += count;
    if (claimed > maxTrackEvents)
        source.fail(line, column,
                    "here the music grows beyond " + std::to_string(maxTrackEvents) +
                        " events, the most a track can hold");
}

void EventTimeline::add(int64_t time, int rank, const EventRecord& event, SourcePlace place)
{
    add(time, rank, event, place, place);
}

void EventTimeline::add(int64_t time, int rank, const EventRecord& event, SourcePlace place, SourcePlace written)
{
    music.push_back({time, rank, music.size(), event, place, written});
}

} // namespace OrvexTool
