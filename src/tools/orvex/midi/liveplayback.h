#pragma once
// orvex play's sound while it takes live input: calls of one fixed size rendered by a
// streaming thread of its own into the sound device's looping buffer, only a few calls ahead
// of what the device has played, so that an event waits for at most one call and those few
// before it is heard, and a track holding the events at
// the frames they were played renders, at that call size, the bits that were heard. Before
// each call the thread moves what the inputs have handed over into the engine (at the call's
// first frame, in arrival order, input by input) and logs each event at its frame for a
// recorder. It takes the same sources as orvex play's other stream (liveeventsource.h). The
// streaming thread never allocates, locks or waits.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engines/enginerender.h"
#include "handoverring.h"
#include "commands/liveeventsource.h"
#include "performancesource.h"
#include "commands/samplesink.h"
#include "platform/sounddevice.h"

namespace OrvexTool {

class LivePlayback {
public:
    static constexpr unsigned logCapacity = 1 << 16;
    static constexpr int loopFrames = 8820; // the looping buffer, much longer than a device's step

    // Calls of callFrames, rendered while fewer than aheadFrames wait to be played, on the
    // device, which the caller keeps; throws EngineError with the device operation that failed.
    // The engine plays from `position` on.
    LivePlayback(Orvex::Platform::SoundDevice& device, EngineRender& engine, int callFrames, int aheadFrames,
                 int64_t position);
    ~LivePlayback();
    LivePlayback(const LivePlayback&) = delete;
    LivePlayback& operator=(const LivePlayback&) = delete;

    // Events from `queue` go to the engine before each call; before start.
    void addLiveEvents(LiveEventQueue& queue);
    // Renders aheadFrames and `deviceFrames` more (what the device takes at once as it
    // starts, its own buffer), starts the device and the streaming thread; `sink` receives
    // every 16-bit value handed to the device, on the streaming thread.
    void start(SampleSink& sink, int deviceFrames);

    // Stops the streaming thread (the device keeps the buffer's last sound until deleted).
    void stop();
    // The track position the device plays now: what it was given, less the buffer.
    int64_t heardPosition() const;
    // Events the engine took, at their frames, oldest first; for one consumer thread.
    bool takePlayed(PlayedEvent& event) { return log.pop(event); }
    // Looks at the device that found it past what had been rendered: where the sound broke up.
    unsigned underrunCount() const { return underruns.load(std::memory_order_acquire); }
    // Events that found a ring full (a source's, the engine's or the log's).
    unsigned droppedEvents() const;
    // The failure that stopped the stream, or empty while it plays.
    std::string failure() const;

private:
    void stream(unsigned writeOffset);
    void call(unsigned& writeOffset);

    EngineRender& engine;
    const int callFrames, aheadFrames;
    Orvex::Platform::SoundBuffer* buffer = nullptr;
    SampleSink* sink = nullptr;
    std::vector<LiveEventQueue*> queues;
    std::vector<Orvex::LiveEvent> arrived;
    HandOverRing<PlayedEvent> log{logCapacity};
    std::vector<float> floats;
    std::vector<short> values;
    const int64_t from;
    int64_t position; // the streaming thread's own once it runs
    std::atomic<int64_t> written{0}, played{0};
    std::atomic<unsigned> underruns{0}, refused{0};
    std::atomic<bool> running{true};
    std::atomic<std::string*> failed{nullptr};
    std::thread thread;
};

} // namespace OrvexTool
