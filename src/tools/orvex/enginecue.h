#pragma once
// An engine readied off the streaming thread for orvex play to switch to: built from a
// track's block and rendered silently (in calls of 8820 frames, 40-70 times faster than real
// time) up to where it is to take over, then offered to the stream. It follows the stream
// (to take over where the stream then is: a new version, changed mutes), goes to a fixed
// position (a jump), or waits at a loop's start for the loop's end.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "streamingplayback.h"

namespace OrvexTool {

class EngineCue {
public:
    enum class Mode { Follow, Jump, LoopReturn };

    // Follow: `position` is ignored. Jump: takes over at the next call, at `position`.
    // LoopReturn: stands at `position` and takes over when the stream reaches `loopEnd`.
    EngineCue(StreamingPlayback& stream, std::vector<unsigned char> bytes, bool mini, Mode mode, int64_t position,
              int64_t loopEnd = -1);
    // Stops the render on its way and waits for it.
    ~EngineCue();
    EngineCue(const EngineCue&) = delete;
    EngineCue& operator=(const EngineCue&) = delete;

    // True once the engine is offered (or the render failed).
    bool offered() const { return done.load(std::memory_order_acquire); }
    // The engine's message when it refused the track or failed on the way; empty otherwise.
    std::string failure() const;
    // A follow cue whose engine came too late takes it back and renders it further.
    void takeBackMissed();

private:
    void run();
    // Renders silently until the engine stands at `target`; false when stopped first.
    bool renderTo(EngineRender& engine, int64_t& at, int64_t target);
    void offer(std::unique_ptr<Takeover> takeover);

    StreamingPlayback& stream;
    std::vector<unsigned char> bytes;
    bool mini;
    Mode mode;
    int64_t position, loopEnd;
    std::atomic<bool> stopping{false}, done{false};
    std::string message; // written before done
    std::thread thread;
};

} // namespace OrvexTool
