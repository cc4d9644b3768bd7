#pragma once
// Events from outside a playing engine (a MIDI port, a plugin host, a page): a ring that
// hands them from one control thread to the rendering thread, and the call's share of them
// laid out per channel.
#include "liborvex/constants.h"
#include "liborvex/eventlist.h"

ORVEX_BEGIN

// An event for the next render call, dispatched before sample `frame` of that call.
struct LiveEvent {
    Event event;
    int frame;
};

// Single producer, single consumer: the producer only writes `tail`, the consumer only
// `head`, so neither side waits, and neither allocates after construction.
class LiveEventRing {
public:
    // Room for at least `capacity` events (rounded up to a power of two, so the free-running
    // counters index it across their wrap).
    explicit LiveEventRing(int capacity);
    ~LiveEventRing();
    LiveEventRing(const LiveEventRing&) = delete;
    LiveEventRing& operator=(const LiveEventRing&) = delete;

    // The producer's side: false, and one more drop counted, when the ring is full.
    bool push(const LiveEvent& event);
    // The consumer's side: moves every event queued so far into out (room for `size`
    // events), in arrival order, and returns their number.
    int takeAll(LiveEvent* out);
    // Events that found the ring full.
    unsigned dropped() const { return __atomic_load_n(&droppedCount, __ATOMIC_RELAXED); }

    const unsigned size;

private:
    LiveEvent* slots;
    unsigned head; // next to take; written by the consumer
    unsigned tail; // next to fill; written by the producer
    unsigned droppedCount;
};

// One call's live events per instrument channel: each channel's by frame, and in arrival
// order within a frame.
class LiveEventSchedule {
public:
    explicit LiveEventSchedule(int capacity);
    ~LiveEventSchedule();
    LiveEventSchedule(const LiveEventSchedule&) = delete;
    LiveEventSchedule& operator=(const LiveEventSchedule&) = delete;

    // Takes the ring's events for a call of frameCount (1..8820) frames. A frame outside the
    // call falls at its nearer end: below 0 at frame 0, at or past frameCount at its last frame.
    void take(LiveEventRing& ring, int frameCount);
    const LiveEvent* of(int channel) const { return sorted + starts[channel]; }
    int countOf(int channel) const { return starts[channel + 1] - starts[channel]; }

private:
    LiveEvent* arrived;
    LiveEvent* sorted;
    int starts[instrumentChannelCount + 1];
};

ORVEX_END
