#pragma once
// The engine as orvex play drives it, in either variant: the variant's Player on a sound
// device that the caller keeps, with a silent way forward for --start. Like EngineRender,
// each variant is built in its own source (fullengine.cpp, miniengine.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sounddevice.h"

namespace OrvexTool {

// Receives the Player's 16-bit values as it hands them to the device, on its streaming
// thread: no lock, no allocation.
class SampleSink {
public:
    virtual void record(const short* values, int count) = 0;

protected:
    ~SampleSink() = default;
};

// The samples played so far that were not finite (NaN or infinity): how many, the track
// frame of the first and the chain that produced it (nonfinitescan.h).
struct NonFiniteSamples {
    int64_t count = 0;
    int64_t firstFrame = -1;
    int chain = -1;
};

class PlaybackEngine {
public:
    virtual ~PlaybackEngine() = default;
    // Renders frameCount frames (0..8820) and drops them: the track moves on in silence.
    virtual void skip(int frameCount) = 0;
    // Fills the sound buffer, starts playing and hands every value sent to the device to sink.
    virtual void start(SampleSink& sink) = 0;
    // The message of the failure that ended playback, or null while it plays.
    virtual const char* failure() const = 0;
    // What skip and the sound device have been given that was not finite; any thread.
    virtual NonFiniteSamples nonFinite() const = 0;
};

// The player variant: throws EngineError with the engine's message, from here and from skip
// and start.
std::unique_ptr<PlaybackEngine> openFullPlayback(const unsigned char* block, size_t length,
                                                 Orvex::Platform::SoundDevice& device);
// The mini variant ends the process without a word on a fault: give it only a track without
// playback faults (playbackFaults) that the player variant has accepted.
std::unique_ptr<PlaybackEngine> openMiniPlayback(const unsigned char* block, size_t length,
                                                 Orvex::Platform::SoundDevice& device);

} // namespace OrvexTool
