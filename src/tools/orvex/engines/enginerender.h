#pragma once
// The engine as the tool drives it, in either variant: a Synth with a track loaded into it,
// rendered block by block, and the output conversion to 16 bits of that variant. The two
// variants are compiled in separate sources (fullengine.cpp, miniengine.cpp), since each
// source sees the engine's headers under one variant only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace OrvexTool {

// The engine refused the track; the message is the engine's own, on one line.
struct EngineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The engine could not have the memory it needs.
struct EngineOutOfMemory : EngineError {
    EngineOutOfMemory() : EngineError("not enough memory to load the track") {}
};

class EngineRender {
public:
    virtual ~EngineRender() = default;
    // frameCount 0..8820 interleaved stereo frames into stereo.
    virtual void render(float* stereo, int frameCount) = 0;
    // From now on each call renders over `threads` threads (2 or more), with the same bits:
    // its stereo block is complete once awaited, and the block of the call before must be
    // left alone until then.
    virtual void renderOnThreads(int threads) = 0;
    // Waits until every call but the last (every call when `all`) is complete.
    virtual void await(bool all) = 0;
    // Back to one thread, after every call is complete; the next call goes on with the same bits.
    virtual void renderOnOneThread() = 0;
    // Clamp to [-1, 1], x 32767, then to an integer as the variant converts floats.
    virtual void toS16(const float* in, int16_t* out, size_t count) const = 0;
    // The number of voices in each of the 22 channels' rings (renderstats.h).
    virtual void voiceCounts(int* counts) = 0;

    // Live events, as Synth::queueLiveEvent: note on (0), note off (1) or controller change
    // (2) with key or controller number and velocity or value, on instrument channel 0..15,
    // before sample `frame` of the next call (outside 0..length-1 it falls at the nearer
    // end). Wait-free, for one thread beside the one that renders. False when the channel or
    // a byte is out of range (nothing queued) or when the ring is full (dropped and counted).
    // So a track holding these events at (call start + frame) renders, at the same call
    // sizes, the bits heard. An event lands in the next call that takes the queue: the
    // latency is one call plus what follows the render (the device's buffer).
    virtual bool queueLiveEvent(int command, int channel, int key, int value, int frame) = 0;
    // Events the full ring dropped.
    virtual unsigned droppedLiveEvents() const = 0;
    // Room for `count` more voices per channel, so live note-ons allocate nothing while they
    // render; before the render starts.
    virtual void reserveLiveVoices(int count) = 0;
    // What each of the 22 chains added to the stereo sum in the last call of frameCount
    // frames: the peak magnitude over both sides, NaN when a sample was not finite, -1 for a
    // chain that is not there. One thread call; after a call on one thread.
    virtual void chainPeaks(int frameCount, float* peaks) = 0;
    // After a call on one thread: the chain whose mix node wrote the first value that is not
    // finite in the call's first frameCount frames, and its frame; -1 when none did
    // (nonfinitescan.h).
    virtual int nonFiniteChain(int frameCount, int& frame) = 0;
};

// The player variant: checks the track and throws EngineError for every fault it finds.
std::unique_ptr<EngineRender> loadFullEngine(const unsigned char* block, size_t length);
// The mini variant has no checks and ends the process on a fault: load only a track that
// the player variant has accepted.
std::unique_ptr<EngineRender> loadMiniEngine(const unsigned char* block, size_t length);

} // namespace OrvexTool
