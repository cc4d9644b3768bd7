/*
 * Translates each message from the port into an engine event, puts it on the fixed channel if one
 * is set, and queues it.
 */
#include "midiliveinput.h"

#include "midimessage.h"

namespace OrvexTool {

void MidiLiveInput::received(const unsigned char* bytes, size_t count)
{
    EventRecord event;
    if (count < 2 || !engineEvent(bytes[0], bytes[1], count > 2 ? bytes[2] : 0, event)) {
        ignored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (channel >= 0)
        event.channel = static_cast<uint8_t>(channel);
    ring.push(event);
}

} // namespace OrvexTool
