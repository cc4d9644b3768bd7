#pragma once
// Something that plays into orvex play while it runs (a MIDI port, the computer's keys): it
// sends events from one thread of its own into the queue the session gives it, and the
// stream hands them to the engine that plays, before its next call.
#include "streamingplayback.h"

namespace OrvexTool {

constexpr int liveQueueCapacity = 1024; // events a source may send within one call

class LiveEventSource {
public:
    virtual ~LiveEventSource() = default;
    // Starts sending into `queue`, its only producer. An event's frame counts from the start
    // of the next call the stream renders (0: at once); the ring drops what it has no room for.
    virtual void start(LiveEventQueue& queue) = 0;
    // Stops sending: nothing reaches the queue once it has returned.
    virtual void stop() = 0;
};

} // namespace OrvexTool
