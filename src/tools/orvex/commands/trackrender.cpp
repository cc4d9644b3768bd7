#include "commands/trackrender.h"

#include <algorithm>
#include <vector>

namespace OrvexTool {

namespace {

constexpr int blockFramesMaximum = 8820;

std::unique_ptr<EngineRender> loadEngine(const LoadedTrack& track, bool mini)
{
    try {
        return needingMemory(track.name, "load the track", [&] {
            return mini ? loadMiniEngine(track.bytes.data(), track.bytes.size())
                        : loadFullEngine(track.bytes.data(), track.bytes.size());
        });
    } catch (const EngineError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
}

} // namespace

TrackRender::TrackRender(const LoadedTrack& track, const RenderSettings& settings)
    : track(track), settings(settings), blocks{std::vector<float>(2 * blockFramesMaximum),
                                               std::vector<float>(2 * blockFramesMaximum)},
      engine(loadEngine(track, settings.mini))
{
    const bool failsAsItPlays = !playbackFaults(track.block).empty();
    // The mini variant ends the process without a word where the player variant's checks
    // throw. For a block that meets such a check at playback, the player variant renders
    // each call first, so its message is reported and the output file removed instead.
    if (settings.mini && failsAsItPlays)
        guard = loadEngine(track, false);
    // Two threads or more split each call's work (the effects and mixes on a thread of their
    // own, the instrument channels side by side on the rest). A track that fails as it plays
    // renders on one thread, so its failure is met where it lies.
    if (settings.threads > 1 && !failsAsItPlays)
        engine->renderOnThreads(settings.threads);
}

void TrackRender::run(const Stretch& stretch, const std::function<void(const RenderedPart&)>& keep,
                      Progress& progress)
{
    // A rendered call: its block, its first frame in the track and its length, and the voices
    // of each channel after it.
    struct RenderedCall {
        const float* block;
        int64_t at;
        int frames;
        int voices[statsChannelCount];
    };
    auto handOn = [&](const RenderedCall& call) {
        int skip = static_cast<int>(std::clamp<int64_t>(stretch.start - call.at, 0, call.frames));
        if (skip < call.frames)
            keep({call.block + 2 * skip, call.at + skip, call.frames - skip, call.voices});
    };
    auto awaitCalls = [&](bool all) {
        try {
            engine->await(all);
        } catch (const EngineError& fault) {
            throw Rejected(track.name + ": " + fault.what());
        }
    };
    RenderedCall calls[2];
    int turn = 0;
    bool pending = false;
    for (int64_t done = 0; done < stretch.end;) {
        RenderedCall& call = calls[turn];
        call = {blocks[turn].data(), done,
                static_cast<int>(std::min<int64_t>(settings.blockFrames, stretch.end - done)), {}};
        try {
            if (guard)
                guard->render(blocks[turn].data(), call.frames);
            engine->render(blocks[turn].data(), call.frames);
        } catch (const EngineError& fault) {
            throw Rejected(track.name + ": " + fault.what());
        }
        engine->voiceCounts(call.voices);
        if (pending) {
            awaitCalls(false);
            handOn(calls[1 - turn]);
        }
        pending = true;
        turn = 1 - turn;
        done += call.frames;
        progress.update(done);
    }
    if (pending) {
        awaitCalls(true);
        handOn(calls[1 - turn]);
    }
}

int nonFiniteSource(const LoadedTrack& track, const RenderSettings& settings, const Stretch& stretch, int64_t frame)
{
    std::unique_ptr<EngineRender> engine = loadEngine(track, settings.mini);
    std::vector<float> block(2 * blockFramesMaximum);
    for (int64_t done = 0;;) {
        int frames = static_cast<int>(std::min<int64_t>(settings.blockFrames, stretch.end - done));
        engine->render(block.data(), frames);
        if (frame < done + frames) {
            int at;
            int chain = engine->nonFiniteChain(frames, at);
            return chain >= 0 && done + at == frame ? chain : -1;
        }
        done += frames;
    }
}

} // namespace OrvexTool
