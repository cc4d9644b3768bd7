/*
 * Writes a performance back as source text, with the track's sounds first and then one events
 * block merged from the track's own events and the live ones.
 */
#include "performancerecorder.h"

#include <algorithm>

#include "format/terminaltext.h"

namespace OrvexTool {

std::string PerformanceRecorder::source(const std::string& played) const
{
    std::vector<PlayedEvent> events;
    if (ownEvents) {
        std::vector<int64_t> times = playedEventTimes(track.block);
        for (size_t i = 0; i < times.size(); ++i)
            events.push_back({times[i], track.block.events[i]});
    }
    // Equal frames: the track's own events first, as the engine dispatches them.
    std::vector<PlayedEvent> merged;
    // The merge needs both lists in ascending frame order; live keeps the order of the add calls,
    // so events must be added with frames that never go back.
    std::merge(events.begin(), events.end(), live.begin(), live.end(), std::back_inserter(merged),
               [](const PlayedEvent& a, const PlayedEvent& b) { return a.frame < b.frame; });
    return "# played live by orvex play from " + terminalText(played) + "; orvex render --block " +
           std::to_string(callFrames) + " gives the sound that was heard\n\n" + soundsText(track, true) + "\n" +
           eventsText(track, merged);
}

} // namespace OrvexTool
