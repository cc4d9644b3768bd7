/*
 * Passes messages from a MIDI port to a queue that is attached later by start(). The port's thread
 * and the caller's share only atomics: the queue pointer and the count of ignored messages.
 */
#include "midiportsource.h"

#include "midimessage.h"

namespace OrvexTool {

MidiPortSource::MidiPortSource(MidiApi api, const std::string& port, int channel, std::string& note)
    : channel(channel)
{
    MidiReceiver& receiver = *this;
    // Messages can arrive from here on; `target` is still null, so they are dropped until start().
    this->port = std::make_unique<MidiPortInput>(api, port, receiver, note);
    portName = this->port->name();
}

// The port closes first: once it has, no message is on its way to the queue.
void MidiPortSource::stop()
{
    port.reset();
    target.store(nullptr, std::memory_order_release);
}

void MidiPortSource::received(const unsigned char* bytes, size_t count)
{
    EventRecord event;
    if (count < 2 || !engineEvent(bytes[0], bytes[1], count > 2 ? bytes[2] : 0, event)) {
        ignoredCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Acquire pairs with the release in start(), so the queue is seen fully set up.
    LiveEventQueue* queue = target.load(std::memory_order_acquire);
    if (!queue)
        return;
    Orvex::LiveEvent live = {{event.command, static_cast<unsigned char>(channel >= 0 ? channel : event.channel),
                              event.key, event.value, 0},
                             0};
    queue->push(live);
}

} // namespace OrvexTool
