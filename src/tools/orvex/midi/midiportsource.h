#pragma once
// A MIDI port as a source of live events for orvex play. The port opens when the source is
// made, so that one that cannot open is refused before anything plays; from start on, each
// message goes to the queue as midimessage.h plays it, at the first frame of the stream's
// next call, on instrument channel MIDI channel − 1, or every one on `channel`. Messages
// that play nothing (pitch bend, pressure, program changes, system messages) are counted.
#include <atomic>
#include <memory>
#include <string>

#include "commands/liveeventsource.h"
#include "midiportinput.h"

namespace OrvexTool {

class MidiPortSource : public LiveEventSource, private MidiReceiver {
public:
    // `port` empty: the virtual port; `channel` -1: each MIDI channel on its own. What the
    // user should know of the port goes to `note`. Throws MidiPortError.
    MidiPortSource(MidiApi api, const std::string& port, int channel, std::string& note);
    ~MidiPortSource() override { stop(); }

    void start(LiveEventQueue& queue) override { target.store(&queue, std::memory_order_release); }
    void stop() override;

    const std::string& name() const { return portName; }
    unsigned ignored() const { return ignoredCount.load(std::memory_order_acquire); }

private:
    void received(const unsigned char* bytes, size_t count) override;

    const int channel;
    std::atomic<LiveEventQueue*> target{nullptr};
    std::atomic<unsigned> ignoredCount{0};
    std::string portName;
    std::unique_ptr<MidiPortInput> port;
};

} // namespace OrvexTool
