#pragma once
// An instrument channel: holds its patch, walks its event list while it renders, plays its
// notes through voices and writes their sum into its output block. Bus channels (16..21)
// never generate sound; their output blocks hold the bus inputs.
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/eventlist.h"
#include "liborvex/voice/lfo.h"
#include "liborvex/playback/liveevents.h"
#include "liborvex/track/patch.h"
#include "liborvex/voice/voicepool.h"
#include "liborvex/voice/voicering.h"

ORVEX_BEGIN

class Channel : public EffectBase {
public:
    Channel();
    // Destroys the voices still in the ring.
    ~Channel() override;

    // Joins the engine as channel `index`: the two LFOs take their first values from the LFO
    // sequence, and the voices will draw from the engine's sequences.
    void attach(Synth* owner, int index, EngineSequences& sequences);
    // Renders a call drawing from the engine's sequences.
    void process(int frameCount) override;
    // The same drawing from `sequences`, left where the call leaves them: a render over
    // several threads starts each channel at its own place in the sequences.
    void processDrawingFrom(int frameCount, EngineSequences& sequences);
    // What the next call of frameCount frames takes from the sequences, found from the
    // call's events (its live events set) and the voices as they stand, without rendering.
    // Returns the sequences (bit 1 << SequenceIndex) whose draws only the render can tell:
    // the LFO sequence when the voices run an own LFO with a random waveform, the noise
    // sequence when a noise oscillator sounds in a voice that was released and may end
    // inside the call, before a later event splits it.
    unsigned countDraws(int frameCount, DrawCounts& counts) const;
    // Calls visit(event) for each controller change the next call of frameCount frames
    // dispatches, from the list and from its live events (set for the call).
    template <typename Visit>
    void visitControllersOfCall(int frameCount, Visit visit) const
    {
        if (disabled || channelIndex >= instrumentChannelCount)
            return;
        // The list's events fall at the running sum of their deltas, from the cursor's on.
        long long at = static_cast<long long>(eventCursor->delta) - samplesSinceEvent;
        for (const Event* event = eventCursor; !eventsEnded && at < frameCount; event++) {
            if (event->command == eventController)
                visit(*event);
            if (event == lastEvent)
                break;
            at += event[1].delta;
        }
        for (int k = 0; k < liveEventCount; k++)
            if (liveEvents[k].event.command == eventController)
                visit(liveEvents[k].event);
    }
    // A note-on from outside a render: the voice draws from the engine's sequences.
    void noteOn(int key, float velocity, int voiceArg);
    void noteOff(int key, int voiceArg);
    // Silences the channel for good: zeroes the whole output block and stops processing.
    void disable();
    // Builds this channel's own list from the track's global list and starts walking it;
    // readies a voice for each of its note-ons (up to the ring's 511), for the patch as it is,
    // unless the channel is disabled.
    void setEvents(const Event* trackEvents, int eventCount, int channel);

    unsigned char channelIndex;
    bool disabled;
    Patch patch;
    VoiceRing voices;
    VoicePool voicePool; // where the voices in the ring are built
    Lfo lfos[2]; // started in channel order, each taking its first value from the LFO sequence
    Event* events;
    Event* eventCursor;
    int samplesSinceEvent;
    // This call's live events, by frame (0..frameCount-1) and in arrival order within one;
    // set by the engine before each call.
    const LiveEvent* liveEvents;
    int liveEventCount;
    // What the LFOs and voices draw from while the channel renders: the engine's sequences,
    // copied in before a call and back after it.
    EngineSequences draws;

private:
    void render(int frameCount);
    // A note-on while the channel renders, drawing from `draws`.
    void startVoice(int key, float velocity, int voiceArg);
    void dispatch(const Event& event);
    void advanceCursor();
    void renderVoices(float* out, int n, int blockOffset);
    static constexpr int anyKey = -1;
    // The slot of the oldest voice (lowest serial) of `key` (or of any key), among the
    // voices whose gate is on when `gatedOnly`; null when there is none.
    Voice** oldestVoice(bool gatedOnly, int key);

    // The terminating event closes the list; once it is dispatched the cursor stays on
    // it and nothing more is dispatched, however long playback goes on.
    Event* lastEvent;
    bool eventsEnded;
    EngineSequences* engineSequences;
};

ORVEX_END
