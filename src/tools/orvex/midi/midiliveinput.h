#pragma once
// MIDI from a port as live events: each message as midimessage.h plays it, on instrument
// channel MIDI channel − 1, or every message on one channel. What plays nothing (pitch bend,
// pressure, program changes, system messages) is counted.
#include <atomic>

#include "liveplayback.h"
#include "midiportinput.h"

namespace OrvexTool {

class MidiLiveInput : public MidiReceiver {
public:
    // `channel` -1: each MIDI channel on its own instrument channel.
    MidiLiveInput(LiveInputRing& ring, int channel) : ring(ring), channel(channel) { }
    void received(const unsigned char* bytes, size_t count) override;

    std::atomic<unsigned> ignored{0};

private:
    LiveInputRing& ring;
    const int channel;
};

} // namespace OrvexTool
