#pragma once
// A stretch of a track rendered as `orvex render` renders it: calls of a fixed number of
// frames from the start of the track (the engine reads some values once per call, so the
// stretch is exactly that part of a whole render at that call size), in either variant, on
// one thread or two, each call's part of the stretch handed on once it is complete.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "commands/loadedtrack.h"
#include "commands/progress.h"
#include "commands/renderstats.h"
#include "engines/enginerender.h"

namespace OrvexTool {

// Frames [start, end) of the track.
struct Stretch {
    int64_t start;
    int64_t end;
};

struct RenderSettings {
    int blockFrames = 8820;
    bool mini = false;
    int threads = 1;
};

// One call's part of the stretch: interleaved stereo floats from track frame `at`, and the
// voices each channel held after the call.
struct RenderedPart {
    const float* stereo;
    int64_t at;
    int frames;
    const int* voices;
};

class TrackRender {
public:
    // Loads the track into a new engine; throws Rejected with the engine's message.
    TrackRender(const LoadedTrack& track, const RenderSettings& settings);
    // Renders from the start up to the stretch's end and hands on each part of the stretch, in
    // order. Throws Rejected with the engine's message.
    void run(const Stretch& stretch, const std::function<void(const RenderedPart&)>& keep, Progress& progress);
    // The variant's conversion to 16 bits.
    void toS16(const float* in, int16_t* out, size_t count) const { engine->toS16(in, out, count); }

private:
    const LoadedTrack& track;
    RenderSettings settings;
    // Two blocks take turns: a call's block is handed on once the next call has been handed
    // over, while the other thread may still be finishing it. Declared before the engine, so
    // that a failure on the way out (a write) stops that thread before the blocks go.
    std::vector<float> blocks[2];
    std::unique_ptr<EngineRender> engine;
    // For --mini, the player variant beside it, for a track that fails as it plays.
    std::unique_ptr<EngineRender> guard;
};

// The chain that produced the value at track frame `frame` (inside the stretch) of a render
// with these settings, the first value of that render that was not finite: the track is
// rendered again, on one thread and in the same calls, up to that frame. -1 when no single
// chain did (the stereo sum of finite values overflowed).
int nonFiniteSource(const LoadedTrack& track, const RenderSettings& settings, const Stretch& stretch, int64_t frame);

} // namespace OrvexTool
