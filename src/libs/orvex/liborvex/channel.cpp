#include "liborvex/channel.h"

#include <string.h>

#include "liborvex/synth.h"

ORVEX_BEGIN

Channel::Channel()
    : EffectBase(nodeChannel, 0), channelIndex(0), disabled(false), events(new Event[1]), eventCursor(events),
      samplesSinceEvent(0), lastEvent(events), eventsEnded(false)
{
    events[0].command = eventNoteOff;
    events[0].channel = 0;
    events[0].key = 0;
    events[0].value = 0;
    events[0].delta = defaultListDelta;
}

Channel::~Channel() { delete[] events; }

void Channel::disable()
{
    memset(output.data(), 0, sizeof(float) * maxBlockFrames);
    disabled = true;
}

void Channel::setEvents(const Event* trackEvents, int eventCount, int channel)
{
    int length;
    Event* list = buildChannelEvents(trackEvents, eventCount, channel, length);
    delete[] events;
    events = list;
    lastEvent = events + length - 1;
    eventCursor = events;
    samplesSinceEvent = 0;
    eventsEnded = false;
}

void Channel::advanceCursor()
{
    if (eventCursor == lastEvent)
        eventsEnded = true;
    else
        eventCursor++;
}

void Channel::dispatch(const Event& event)
{
    switch (event.command) {
    case eventNoteOn:
        synth->noteOn(event.channel, event.key, noteVelocity(event.value), 0);
        break;
    case eventNoteOff:
        synth->noteOff(event.channel, event.key, 0);
        break;
    case eventController:
        synth->controllerChange(event.channel, event.key, event.value);
        break;
    default:
        break;
    }
}

void Channel::process(int frameCount)
{
    if (disabled || channelIndex >= instrumentChannelCount)
        return;
    float* out = output.data();
    memset(out, 0, sizeof(float) * static_cast<size_t>(frameCount));

    int remaining = frameCount;
    int blockOffset = 0;
    while (remaining > 0) {
        if (!eventsEnded && samplesSinceEvent == eventCursor->delta) {
            dispatch(*eventCursor);
            advanceCursor();
            while (!eventsEnded && eventCursor->delta == 0) {
                dispatch(*eventCursor);
                advanceCursor();
            }
            samplesSinceEvent = 0;
        }

        int n = remaining;
        // Wide sum: a step may come close to the top of the 32-bit range.
        if (!eventsEnded && eventCursor->delta < static_cast<long long>(remaining) + samplesSinceEvent)
            n = eventCursor->delta - samplesSinceEvent;

        renderVoices(out, n, blockOffset);

        if (!eventsEnded)
            samplesSinceEvent += n;
        remaining -= n;
        out += n;
        blockOffset += n;
    }
}

void Channel::noteOn(int, float, int) {}

void Channel::noteOff(int, int) {}

void Channel::renderVoices(float*, int, int) {}

ORVEX_END
