#include "liborvex/liveevents.h"

ORVEX_BEGIN

static unsigned powerOfTwoAtLeast(int capacity)
{
    unsigned size = 1;
    while (size < static_cast<unsigned>(capacity > 0 ? capacity : 1))
        size *= 2;
    return size;
}

LiveEventRing::LiveEventRing(int capacity)
    : size(powerOfTwoAtLeast(capacity)), slots(new LiveEvent[size]), head(0), tail(0), droppedCount(0)
{
}

LiveEventRing::~LiveEventRing() { delete[] slots; }

bool LiveEventRing::push(const LiveEvent& event)
{
    const unsigned at = __atomic_load_n(&tail, __ATOMIC_RELAXED);
    // Acquire: the consumer has finished reading the slots it has given back.
    if (at - __atomic_load_n(&head, __ATOMIC_ACQUIRE) == size) {
        __atomic_store_n(&droppedCount, droppedCount + 1, __ATOMIC_RELAXED);
        return false;
    }
    slots[at & (size - 1)] = event;
    __atomic_store_n(&tail, at + 1, __ATOMIC_RELEASE);
    return true;
}

int LiveEventRing::takeAll(LiveEvent* out)
{
    const unsigned from = __atomic_load_n(&head, __ATOMIC_RELAXED);
    const unsigned to = __atomic_load_n(&tail, __ATOMIC_ACQUIRE);
    for (unsigned i = from; i != to; i++)
        *out++ = slots[i & (size - 1)];
    __atomic_store_n(&head, to, __ATOMIC_RELEASE);
    return static_cast<int>(to - from);
}

LiveEventSchedule::LiveEventSchedule(int capacity)
    : arrived(new LiveEvent[capacity]), sorted(new LiveEvent[capacity]), starts{}
{
}

LiveEventSchedule::~LiveEventSchedule()
{
    delete[] arrived;
    delete[] sorted;
}

void LiveEventSchedule::take(LiveEventRing& ring, int frameCount)
{
    const int count = ring.takeAll(arrived);
    // Counted by channel, then placed in arrival order (the ring takes channels 0..15 only).
    int next[instrumentChannelCount + 1] = {};
    for (int i = 0; i < count; i++)
        next[arrived[i].event.channel + 1]++;
    for (int c = 0; c < instrumentChannelCount; c++)
        next[c + 1] += next[c];
    for (int c = 0; c <= instrumentChannelCount; c++)
        starts[c] = next[c];
    for (int i = 0; i < count; i++) {
        LiveEvent e = arrived[i];
        e.frame = e.frame < 0 ? 0 : e.frame >= frameCount ? frameCount - 1 : e.frame;
        sorted[next[e.event.channel]++] = e;
    }
    // By frame within each channel, keeping arrival order among equal frames. The events of a
    // call mostly arrive in frame order already, so this rarely moves one.
    for (int c = 0; c < instrumentChannelCount; c++) {
        for (int i = starts[c] + 1; i < starts[c + 1]; i++) {
            const LiveEvent e = sorted[i];
            int j = i;
            for (; j > starts[c] && sorted[j - 1].frame > e.frame; j--)
                sorted[j] = sorted[j - 1];
            sorted[j] = e;
        }
    }
}

ORVEX_END
