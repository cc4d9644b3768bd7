#include "liborvex/voice/channel.h"

#include <string.h>

#include "liborvex/policy.h"
#include "liborvex/playback/synth.h"
#include "liborvex/voice/oscillator.h"
#include "liborvex/voice/voice.h"

ORVEX_BEGIN

Channel::Channel()
    : EffectBase(nodeChannel, 0), channelIndex(0), disabled(false), events(new Event[1]), eventCursor(events),
      samplesSinceEvent(0), liveEvents(nullptr), liveEventCount(0), lastEvent(events), eventsEnded(false),
      engineSequences(nullptr)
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
    engineSequences = &sequences;
    voicePool.sequences = &draws;
    draws = sequences;
    for (Lfo& lfo : lfos)
        lfo.start(draws.lfo);
    sequences = draws;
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
        startVoice(event.key, noteVelocity(event.value), 0);
        break;
    case eventNoteOff:
        noteOff(event.key, 0);
        break;
    case eventController:
        synth->controllerChange(event.channel, event.key, event.value);
        break;
    default:
        break;
    }
}

void Channel::process(int frameCount) { processDrawingFrom(frameCount, *engineSequences); }

void Channel::processDrawingFrom(int frameCount, EngineSequences& sequences)
{
    if (disabled || channelIndex >= instrumentChannelCount)
        return;
    draws = sequences;
    render(frameCount);
    sequences = draws;
}

void Channel::render(int frameCount)
{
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

namespace {

// A voice as the count follows it through a call. Whether a released voice is removed at a
// chunk start depends on its amplitude, which is known only until it first renders.
struct CountedVoice {
    int key;
    bool gate;
    bool rendered; // has rendered in this call, so its amplitude is the render's
    float amplitude;
};

} // namespace

unsigned Channel::countDraws(int frameCount, DrawCounts& counts) const
{
    counts = DrawCounts();
    unsigned unknown = 0;
    if (disabled || channelIndex >= instrumentChannelCount)
        return unknown;

    // The channel LFOs run for the whole block, the others live in the voices.
    const bool perVoice[2] = {patch.lfo1PerVoice != 0, patch.lfo2PerVoice != 0};
    const float rates[2] = {patch.lfo1Rate, patch.lfo2Rate};
    const int waveforms[2] = {patch.lfo1Waveform, patch.lfo2Waveform};
    int ownLfos = 0;
    bool ownRandom = false;
    for (int k = 0; k < 2; k++) {
        if (!perVoice[k])
            counts.draws[lfoSequence] += lfos[k].drawsOver(frameCount, rates[k], waveforms[k]);
        const bool own = perVoice[k] || !patch.modulations[ModulationTarget::Lfo1Rate + k].isEmpty();
        ownLfos += own;
        ownRandom = ownRandom || (own && Lfo::drawsRandom(waveforms[k]));
    }
    const int waveformCodes[oscillatorCount] = {patch.osc1Waveform, patch.osc2Waveform, patch.osc3Waveform};
    int noiseOscillators = 0;
    for (int code : waveformCodes)
        noiseOscillators += code == waveNoise;

    // The voices in creation order (the order of their serials).
    CountedVoice counted[VoiceRing::slotCount];
    int count = 0;
    for (Voice** slot = voices.head; slot != voices.tail; slot = voices.next(slot))
        counted[count++] = {(*slot)->key, (*slot)->gate, false, (*slot)->amplitude};
    auto anyUnknownEnd = [&] {
        for (int v = 0; v < count; v++)
            if (!counted[v].gate && counted[v].rendered)
                return true;
        return false;
    };
    auto oldestGated = [&](int key) -> CountedVoice* {
        for (int v = 0; v < count; v++)
            if (counted[v].gate && (key == anyKey || counted[v].key == key))
                return &counted[v];
        return nullptr;
    };
    // The steps of dispatch and noteOn that decide the draws.
    auto take = [&](const Event& event) {
        if (event.command == eventNoteOff) {
            if (CountedVoice* oldest = oldestGated(event.key))
                oldest->gate = false;
            return;
        }
        if (event.command != eventNoteOn)
            return;
        // A full ring makes room by its oldest voice: which one is unknown while a voice may
        // have ended unseen, and the voices that sound then too.
        if (count == VoiceRing::slotCount - 1) {
            if (anyUnknownEnd())
                unknown |= 1u << noiseSequence;
            memmove(counted, counted + 1, sizeof(CountedVoice) * static_cast<size_t>(--count));
        }
        CountedVoice* previous = patch.mono ? oldestGated(anyKey) : nullptr;
        if (previous)
            previous->gate = false;
        else
            counts.draws[voiceSequence] += oscillatorCount;
        counts.draws[lfoSequence] += static_cast<uint64_t>(ownLfos);
        counts.voiceSerials++;
        counted[count++] = {event.key, true, false, 1.0f};
    };

    // The walk of render, chunk by chunk.
    const Event* cursor = eventCursor;
    int since = samplesSinceEvent;
    bool ended = eventsEnded;
    const LiveEvent* live = liveEvents;
    const LiveEvent* liveEnd = liveEvents + liveEventCount;
    int remaining = frameCount;
    int blockOffset = 0;
    while (remaining > 0) {
        if (!ended && since == cursor->delta) {
            do {
                take(*cursor);
                if (cursor == lastEvent)
                    ended = true;
                else
                    cursor++;
            } while (!ended && cursor->delta == 0);
            since = 0;
        }
        for (; live != liveEnd && live->frame == blockOffset; live++)
            take(live->event);

        int n = remaining;
        if (!ended && cursor->delta < static_cast<long long>(remaining) + since)
            n = cursor->delta - since;
        if (live != liveEnd && live->frame - blockOffset < n)
            n = live->frame - blockOffset;

        // Finished voices leave before the chunk renders.
        int sounding = 0;
        for (int v = 0; v < count; v++) {
            CountedVoice& voice = counted[v];
            if (!voice.gate && !voice.rendered && voice.amplitude <= 0.001f)
                continue;
            if (!voice.gate && voice.rendered && noiseOscillators > 0)
                unknown |= 1u << noiseSequence;
            voice.rendered = true;
            counted[sounding++] = voice;
        }
        count = sounding;
        if (ownRandom && count > 0)
            unknown |= 1u << lfoSequence;
        counts.draws[noiseSequence] += static_cast<uint64_t>(count) * static_cast<uint64_t>(noiseOscillators) * static_cast<uint64_t>(n);

        if (!ended)
            since += n;
        remaining -= n;
        blockOffset += n;
    }
    return unknown;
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
    draws = *engineSequences;
    startVoice(key, velocity, voiceArg);
    *engineSequences = draws;
}

void Channel::startVoice(int key, float velocity, int voiceArg)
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
