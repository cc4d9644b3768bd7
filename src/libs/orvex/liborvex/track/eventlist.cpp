#include "liborvex/track/eventlist.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

Event* buildChannelEvents(const Event* events, int eventCount, int channel, int& length)
{
    Event* list = new Event[eventCount + 1];
    int n = 0;
    // The other channels' deltas since c's previous event. Kept wide: the re-based delta
    // must fit the 32 bits of the list, or the channel's walk would count a negative
    // chunk length.
    long long skipped = 0;
    for (int i = 0; i < eventCount; i++) {
        const Event& e = events[i];
        if (e.channel != channel) {
            skipped += e.delta;
            continue;
        }
        long long delta = skipped + e.delta;
        if (delta < 0 || delta > INT_MAX) {
            char text[200];
            formatCheckText(text, sizeof text,
                            "Event %d of the track lies %lld samples after the previous event of channel %d; "
                            "a channel's event steps must lie in 0..2147483647 samples.",
                            i, delta, channel);
            delete[] list;
            check(false, 31, text);
        }
        list[n] = e;
        list[n].delta = static_cast<int>(delta);
        n++;
        skipped = 0;
    }
    list[n].command = eventNoteOff;
    list[n].channel = static_cast<unsigned char>(channel);
    list[n].key = 0;
    list[n].value = 0;
    list[n].delta = terminatingDelta;
    length = n + 1;
    return list;
}

ORVEX_END
