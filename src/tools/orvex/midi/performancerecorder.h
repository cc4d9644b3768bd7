#pragma once
// What orvex play --record writes: the sounds of the track played, and the events heard at
// their frames, the track's own (unless they were left out) and the live ones after those of
// the same frame, as the engine dispatched them. Rendered with --block set to the play's call
// size, the source gives the bits that were heard.
#include <string>
#include <vector>

#include "commands/loadedtrack.h"
#include "performancesource.h"

namespace OrvexTool {

class PerformanceRecorder {
public:
    // `track` as it played; `ownEvents` false when its events were left out.
    PerformanceRecorder(const LoadedTrack& track, bool ownEvents, int callFrames)
        : track(track), ownEvents(ownEvents), callFrames(callFrames)
    {
    }
    // A live event as the engine took it; one for a channel without a patch, which the engine
    // passes over, is left out (a track's events there would only draw a warning).
    void add(const PlayedEvent& event)
    {
        if (track.block.hasPatch(event.event.channel))
            live.push_back(event);
    }
    // The source, as text.
    std::string source(const std::string& played) const;

private:
    const LoadedTrack& track;
    const bool ownEvents;
    const int callFrames;
    std::vector<PlayedEvent> live;
};

} // namespace OrvexTool
