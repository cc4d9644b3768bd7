#include "compiler/eventtimeline.h"

#include <algorithm>

namespace OrvexTool {

std::vector<EventRecord> EventTimeline::events()
{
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
    for (const TimedEvent& timed : music) {
        int64_t delta = timed.time - previous;
        if (delta > INT32_MAX || delta < INT32_MIN)
            source.fail(musicLine, 1, "two successive events lie more than 2^31 samples apart");
        EventRecord event = timed.event;
        event.delta = static_cast<int32_t>(delta);
        events.push_back(event);
        places.push_back(timed.place);
        previous = timed.time;
    }
    return events;
}

void EventTimeline::claim(uint64_t count, int line, int column)
{
    claimed += count;
    if (claimed > maxTrackEvents)
        source.fail(line, column,
                    "here the music grows beyond " + std::to_string(maxTrackEvents) +
                        " events, the most a track can hold");
}

void EventTimeline::add(int64_t time, int rank, const EventRecord& event, SourcePlace place)
{
    music.push_back({time, rank, music.size(), event, place});
}

} // namespace OrvexTool
