#include "liborvex/channel.h"

#include <string.h>

#include "liborvex/policy.h"
#include "liborvex/synth.h"
#include "liborvex/voice.h"

ORVEX_BEGIN

Channel::Channel()
    : EffectBase(nodeChannel, 0), channelIndex(0), disabled(false), events(new Event[1]), eventCursor(events),
      samplesSinceEvent(0), liveEvents(nullptr), liveEventCount(0), lastEvent(events), eventsEnded(false)
{
    events[0].command = eventNoteOff;
    events[0].channel = 0;
    events[0].key = 0;
    events[0].value = 0;
    events[0].delta = defaultListDelta;
}

Channel::~Channel()
{
    for (Voice** slot = voices.head; slot != voices.tail; slot = voices.next(slot))
        voicePool.destroy(*slot);
    delete[] events;
}

void Channel::attach(Synth* owner, int index, EngineSequences& sequences)
{
    synth = owner;
    channelIndex = static_cast<unsigned char>(index);
    voicePool.sequences = &sequences;
    for (Lfo& lfo : lfos)
        lfo.start(sequences.lfo);
}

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

    // A disabled channel never plays its notes.
    int noteOns = 0;
    for (int i = 0; i < length && !disabled; i++)
        if (events[i].command == eventNoteOn)
            noteOns++;
    voicePool.reserve(patch, noteOns);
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

    // Rate and waveform are read once per block, so a controller change reaches a channel
    // LFO at the next block.
    const bool perVoice[2] = {patch.lfo1PerVoice != 0, patch.lfo2PerVoice != 0};
    const float rates[2] = {patch.lfo1Rate, patch.lfo2Rate};
    const int waveforms[2] = {patch.lfo1Waveform, patch.lfo2Waveform};
    bool read[2];
    for (int k = 0; k < 2; k++) {
        if (!perVoice[k]) {
            lfos[k].rate = rates[k];
            lfos[k].waveform = waveforms[k];
        }
        // No voice reads the LFO's values when no routing entry takes them or when its rate is
        // routed (then every voice runs its own, starting at this one's phase).
        read[k] = (patch.modulatorMask & (ModulationSource::Lfo1 << k)) != 0 &&
                  patch.modulations[ModulationTarget::Lfo1Rate + k].isEmpty();
    }
    if (!plainPaths && !perVoice[0] && !perVoice[1]) {
        Lfo::runBoth(lfos, read, frameCount);
    } else {
        for (int k = 0; k < 2; k++) {
            if (perVoice[k])
                continue;
            // The plain copy generates values that no voice reads rather than keep advance().
            if (read[k] || plainPaths)
                lfos[k].generate(frameCount);
            else
                lfos[k].advance(frameCount);
        }
    }

    // A live event splits the block where it falls as it would in the list, after the list's
    // own events of that sample, so that a performance written into the track renders the
    // same chunks.
    const LiveEvent* live = liveEvents;
    const LiveEvent* liveEnd = liveEvents + liveEventCount;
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
        for (; live != liveEnd && live->frame == blockOffset; live++)
            dispatch(live->event);

        int n = remaining;
        // Wide sum: a step may come close to the top of the 32-bit range.
        if (!eventsEnded && eventCursor->delta < static_cast<long long>(remaining) + samplesSinceEvent)
            n = eventCursor->delta - samplesSinceEvent;
        if (live != liveEnd && live->frame - blockOffset < n)
            n = live->frame - blockOffset;

        renderVoices(out, n, blockOffset);

        if (!eventsEnded)
            samplesSinceEvent += n;
        remaining -= n;
        out += n;
        blockOffset += n;
    }
}

void Channel::renderVoices(float* out, int n, int blockOffset)
{
    // Finished voices go first; the others render in the ring's order. A voice's render
    // reads no other voice, so it can wait for the walk to end.
    Voice* sounding[VoiceRing::slotCount];
    int count = 0;
    for (Voice** slot = voices.head; slot != voices.tail; slot = voices.next(slot)) {
        Voice* voice = *slot;
        if (voice->isFinished()) {
            voicePool.destroy(voice);
            voices.remove(slot);
        } else {
            sounding[count++] = voice;
        }
    }
    Voice::renderInOrder(sounding, count, out, n, blockOffset);
}

Voice** Channel::oldestVoice(bool gatedOnly, int key)
{
    Voice** oldest = nullptr;
    for (Voice** slot = voices.head; slot != voices.tail; slot = voices.next(slot)) {
        const Voice* voice = *slot;
        if (gatedOnly && !voice->gate)
            continue;
        if (key != anyKey && voice->key != key)
            continue;
        if (!oldest || voice->serial < (*oldest)->serial)
            oldest = slot;
    }
    return oldest;
}

void Channel::noteOn(int key, float velocity, int voiceArg)
{
    // With 511 voices held the ring is full: the oldest voice makes room.
    if (voices.isFull()) {
        Voice** oldest = oldestVoice(false, anyKey);
        voicePool.destroy(*oldest);
        voices.remove(oldest);
    }
    Voice* previous = nullptr;
    if (patch.mono) {
        Voice** stolen = oldestVoice(true, anyKey);
        if (stolen) {
            previous = *stolen;
            previous->release();
        }
    }
    voices.append(voicePool.create(&patch, lfos, key, velocity, voiceArg, previous));
}

void Channel::noteOff(int key, int)
{
    Voice** oldest = oldestVoice(true, key);
    if (oldest)
        (*oldest)->release();
}

ORVEX_END
