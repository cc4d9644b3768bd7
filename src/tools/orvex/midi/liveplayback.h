#pragma once
// orvex play's sound while it takes live input: calls of one fixed size rendered into a short
// looping buffer on the sound device by a streaming thread of its own, so that an event waits
// for at most one call and the buffer before it is heard, and a track holding the events at
// the frames they were played renders, at that call size, the bits that were heard. Before
// each call the thread moves what the inputs have handed over into the engine (at the call's
// first frame, in arrival order, input by input) and logs each event at its frame for a
// recorder. The streaming thread never allocates, locks or waits.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "enginerender.h"
#include "handoverring.h"
#include "performancesource.h"
#include "playbackengine.h"
#include "platform/sounddevice.h"

namespace OrvexTool {

// An input's events for the engine: one producer thread each.
using LiveInputRing = HandOverRing<EventRecord>;

class LivePlayback {
public:
    static constexpr unsigned logCapacity = 1 << 16;

    // A looping buffer of bufferFrames (a multiple of callFrames) on the device, which the
    // caller keeps; throws EngineError with the device operation that failed. The engine plays
    // from `position` on.
    LivePlayback(Orvex::Platform::SoundDevice& device, EngineRender& engine, int callFrames, int bufferFrames,
                 int64_t position);
    ~LivePlayback();
    LivePlayback(const LivePlayback&) = delete;
    LivePlayback& operator=(const LivePlayback&) = delete;

    // Before start.
    void addInput(LiveInputRing& input) { inputs.push_back(&input); }
    // Fills the buffer, starts the device and the streaming thread; `sink` receives every
    // 16-bit value handed to the device, on the streaming thread.
    void start(SampleSink& sink);

    // Stops the streaming thread (the device keeps the buffer's last sound until deleted).
    void stop();
    // The track position the device plays now: what it was given, less the buffer.
    int64_t heardPosition() const;
    // Events the engine took, at their frames, oldest first; for one consumer thread.
    bool takePlayed(PlayedEvent& event) { return played.pop(event); }
    // Refills that found less than one call left to play: where the sound may have broken up.
    unsigned lateFills() const { return late.load(std::memory_order_acquire); }
    // Events that found a ring full (an input's, the engine's or the log's).
    unsigned droppedEvents() const;
    // The failure that stopped the stream, or empty while it plays.
    std::string failure() const;

private:
    void stream();
    void call(unsigned& writeOffset);

    Orvex::Platform::SoundDevice& device;
    EngineRender& engine;
    const int callFrames, bufferFrames;
    Orvex::Platform::SoundBuffer* buffer = nullptr;
    SampleSink* sink = nullptr;
    std::vector<LiveInputRing*> inputs;
    HandOverRing<PlayedEvent> played{logCapacity};
    std::vector<float> floats;
    std::vector<short> values;
    const int64_t from;
    int64_t position; // the streaming thread's own once it runs
    std::atomic<int64_t> written{0};
    std::atomic<unsigned> late{0}, refused{0};
    std::atomic<bool> running{true};
    std::atomic<std::string*> failed{nullptr};
    std::thread thread;
};

} // namespace OrvexTool
