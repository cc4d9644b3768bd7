#pragma once
// The sounding voices of a channel: a circular queue of voice pointers over 512 slots.
// Empty when head equals tail, so it holds at most 511 voices. The ring only holds the
// pointers; the channel creates and destroys the voices.
#include "liborvex/variant.h"

ORVEX_BEGIN

class Voice;

class VoiceRing {
public:
    static constexpr int slotCount = 512;

    VoiceRing();
    ~VoiceRing();
    VoiceRing(const VoiceRing&) = delete;
    VoiceRing& operator=(const VoiceRing&) = delete;

    bool isEmpty() const { return head == tail; }
    bool isFull() const { return next(tail) == head; }
    Voice** next(Voice** slot) const { return slot + 1 == end ? begin : slot + 1; }

    // Stores the voice at tail; the caller makes room first when the ring is full.
    void append(Voice* voice);
    // Frees `slot` by moving the oldest slot's voice into it, then retires head. Every
    // slot from head up to `slot` has been visited by a walk that reaches `slot`, so a walk
    // goes on at next(slot) and meets each remaining voice once; only the order of the
    // ring, and so the order of summing, changes.
    void remove(Voice** slot);

    Voice** begin;
    Voice** end;
    Voice** head; // oldest slot in use
    Voice** tail; // next free slot
};

ORVEX_END
