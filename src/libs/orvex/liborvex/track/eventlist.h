#pragma once
// Timed events and the per-channel lists that the channels walk while they render.
#include "liborvex/variant.h"

ORVEX_BEGIN

// One 8-byte track event. delta counts samples from the previous event of its list.
struct Event {
    unsigned char command; // eventNoteOn, eventNoteOff, eventController; other values are ignored
    unsigned char channel; // instrument channel 0..15
    unsigned char key;     // key, or controller number
    unsigned char value;   // velocity byte, or controller value
    int delta;
};
static_assert(sizeof(Event) == 8, "an event is 8 bytes, in memory as in the track");

enum EventCommand {
    eventNoteOn = 0,
    eventNoteOff = 1,
    eventController = 2,
};

constexpr int defaultListDelta = 264600000; // 6000 s: the lone event of a channel without a track
constexpr int terminatingDelta = 26460000;  // 600 s after a channel's last event

// Builds channel c's own list from the track's global list: the events of c in global
// order, each delta re-based so the event keeps its time in the track, then the
// terminating event. The array has eventCount + 1 elements whatever c uses; the caller
// owns it (delete[]). `length` receives the number of events in the list, the terminating
// event included.
Event* buildChannelEvents(const Event* events, int eventCount, int channel, int& length);

ORVEX_END
