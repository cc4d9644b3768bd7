#pragma once
// orvex play's sound: a looping buffer of 0.2 s on the sound device, refilled by a streaming
// thread with what the engine renders, as the Player does, and the hand-over from one engine
// to another at a call boundary, so that a new version, a jump or a loop's return is heard
// without a gap. The streaming thread never allocates, locks or frees: engines reach it and
// leave it through atomic slots, and the control thread builds and deletes them.
//
// Timing: an event queued from outside lands in the next call the streaming thread renders,
// and what it renders is heard one buffer later, so a live event sounds after at most one
// poll of the device (5 ms) plus the buffer (200 ms).
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "enginerender.h"
#include "liborvex/liveevents.h"
#include "samplesink.h"
#include "platform/sounddevice.h"

namespace OrvexTool {

constexpr int streamBufferFrames = 8820;    // 0.2 s
constexpr int streamPollMilliseconds = 5;
constexpr int crossfadeFrames = 441;        // 10 ms from the old engine's sound to the new one's
constexpr int chainCount = 22;

// Events from outside for the engine that plays: one producer thread per queue.
using LiveEventQueue = Orvex::LiveEventRing;

// An engine placed at a track position, to take over the stream when the stream reaches
// `at` (or at the next call when `at` is negative).
struct Takeover {
    std::unique_ptr<EngineRender> engine;
    int64_t position = 0; // where the engine stands in its track
    int64_t at = -1;      // the stream's track position of the switch
};

class StreamingPlayback {
public:
    // Opens a looping buffer on the device (the caller keeps it); throws EngineError with
    // the device operation that failed. `first` plays from track position `position`.
    StreamingPlayback(Orvex::Platform::SoundDevice& device, std::unique_ptr<EngineRender> first, int64_t position);
    // Stops the streaming thread first, then lets the engines go.
    ~StreamingPlayback();
    StreamingPlayback(const StreamingPlayback&) = delete;
    StreamingPlayback& operator=(const StreamingPlayback&) = delete;

    // Events from `queue` go to the engine that plays, before each call. Before start.
    void addLiveEvents(LiveEventQueue& queue);
    // Fills the buffer with the first 0.2 s and starts the device and the streaming thread;
    // `sink` receives every 16-bit value handed to the device, on the streaming thread.
    void start(SampleSink* sink);
    // Polls the device and refills once; what the streaming thread does every 5 ms (for a
    // test that drives a device by hand, without start's thread).
    void refill();
    // start without the thread: the buffer filled and the device playing.
    void startByHand(SampleSink* sink);

    // Hands an engine over; it replaces one that has not taken over yet (the one not yet
    // seen by the stream is returned, for the caller to delete). `looping`: the loop's return,
    // kept apart from the other one.
    std::unique_ptr<Takeover> offer(std::unique_ptr<Takeover> takeover, bool looping = false);
    // The loop's return is no longer wanted: the one not yet seen is returned, the stream lets
    // go of the one it holds.
    std::unique_ptr<Takeover> dropLoopReturn();
    // A hand-over that came too late (the stream had passed its `at`), back to its sender.
    std::unique_ptr<Takeover> takeMissed();
    // Engines the stream has finished with, for the control thread to delete.
    void collect();
    // True while a loop's return waits to take over.
    bool loopReturnWaiting() const
    {
        return loopReturn.load(std::memory_order_acquire) != nullptr || returnHeld.load(std::memory_order_acquire);
    }

    void setPaused(bool paused) { pausedFlag.store(paused, std::memory_order_release); }
    bool paused() const { return pausedFlag.load(std::memory_order_acquire); }
    // Holds the stream (silence, the engine standing) when it reaches this position, until
    // a loop's return takes over; negative for none.
    void holdAt(int64_t position) { holdPosition.store(position, std::memory_order_release); }

    // The track position of the engine after its last call.
    int64_t renderedPosition() const { return rendered.load(std::memory_order_acquire); }
    // The track position the device plays now: what it was given, less the buffer still to play.
    int64_t heardPosition() const;
    // How often the stream has switched engines.
    int switches() const { return switchCount.load(std::memory_order_acquire); }
    // The peak of each chain since the last look (EngineRender::chainPeaks), which clears them.
    void takeChainPeaks(float* peaks);
    // The message of the failure that stopped the stream, or empty while it plays.
    std::string failure() const;

private:
    void streamUntilStopped();
    void fill(int frames);
    // Takes a pending engine over when the stream stands where it should; returns how many of
    // `frames` may render before the next possible switch.
    int adoptTakeover(int frames);
    void switchTo(Takeover* takeover);
    void renderCall(float* out, int frames);
    void endFade();
    void write(const short* values, int frames);
    // Hands a takeover that is done with (holding the engine it replaced) to the control thread.
    void retire(Takeover* takeover);
    void retireWaiting();
    // From written frame `at` on, the track runs from the current position, or stands.
    void noteCourse(int64_t at, bool advancing);

    Orvex::Platform::SoundDevice& device;
    Orvex::Platform::SoundBuffer* buffer = nullptr;
    unsigned writeOffset = 0;
    SampleSink* sink = nullptr;
    std::vector<LiveEventQueue*> liveQueues;

    // The streaming thread's own.
    std::unique_ptr<EngineRender> current;
    Takeover* fadingTakeover = nullptr; // holds the engine before the switch, for the crossfade
    int fadeDone = 0;
    int64_t position;
    int fillDone = 0; // frames of the current fill rendered so far
    std::vector<Takeover*> waitingRetirement;
    std::vector<float> floats, fadeFloats;
    std::vector<short> values;
    std::vector<Orvex::LiveEvent> arrived;

    std::atomic<Takeover*> pending{nullptr};
    std::atomic<Takeover*> loopReturn{nullptr}; // offered, not yet seen by the stream
    Takeover* heldReturn = nullptr;              // the stream's own, once seen
    std::atomic<bool> returnHeld{false}, returnDropped{false};
    std::atomic<Takeover*> missed{nullptr};
    static constexpr int retiredSlots = 8;
    std::atomic<Takeover*> used[retiredSlots] = {};
    std::atomic<bool> pausedFlag{false};
    std::atomic<int64_t> holdPosition{-1};
    std::atomic<int64_t> rendered;
    std::atomic<int> switchCount{0};
    std::atomic<float> peaks[chainCount];
    // The last changes of course: from written frame `written` on, the track runs from
    // `position` (or stands there, when not advancing).
    struct Course {
        std::atomic<int64_t> written{0}, position{0};
        std::atomic<bool> advancing{true};
    };
    static constexpr int courseCount = 16;
    Course courses[courseCount];
    std::atomic<unsigned> courseIndex{0};
    int64_t writtenFrames = 0;
    bool lastAdvancing = true;
    std::atomic<int64_t> written{0};

    std::atomic<bool> running{true};
    std::atomic<std::string*> failed{nullptr};
    std::thread thread;
};

} // namespace OrvexTool
