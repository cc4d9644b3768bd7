#include "commands/enginecue.h"

#include <algorithm>
#include <thread>

namespace OrvexTool {

namespace {

constexpr int cueCallFrames = 8820;
// How far ahead of the stream a following engine stops: the stream reaches that position in
// 0.3 s, long after the hand-over has been seen.
constexpr int64_t followLead = 13230;

} // namespace

EngineCue::EngineCue(StreamingPlayback& stream, std::vector<unsigned char> bytes, bool mini, Mode mode,
                     int64_t position, int64_t loopEnd)
    : stream(stream), bytes(std::move(bytes)), mini(mini), mode(mode), position(position), loopEnd(loopEnd)
{
    thread = std::thread([this] { run(); });
}

EngineCue::~EngineCue()
{
    stopping.store(true, std::memory_order_release);
    thread.join();
}

std::string EngineCue::failure() const { return offered() ? message : std::string(); }

bool EngineCue::renderTo(EngineRender& engine, int64_t& at, int64_t target)
{
    // Over several threads, with the same bits: the effects of one call process while the
    // next call's channels render, side by side where four threads leave the stream's
    // thread a processor of its own. Two blocks take turns, as that render needs.
    std::vector<float> scratch(4 * cueCallFrames);
    engine.renderOnThreads(std::thread::hardware_concurrency() >= 6 ? 4 : 2);
    bool reached = true;
    for (int call = 0; at < target; call++) {
        if (stopping.load(std::memory_order_acquire)) {
            reached = false;
            break;
        }
        const int n = static_cast<int>(std::min<int64_t>(cueCallFrames, target - at));
        engine.render(scratch.data() + 2 * cueCallFrames * (call % 2), n);
        at += n;
        engine.await(false);
    }
    engine.renderOnOneThread();
    return reached;
}

void EngineCue::offer(std::unique_ptr<Takeover> takeover)
{
    // A hand-over of the same kind that had not taken over yet is replaced, and ends here.
    stream.offer(std::move(takeover), mode == Mode::LoopReturn);
}

void EngineCue::run()
{
    try {
        auto takeover = std::make_unique<Takeover>();
        takeover->engine = mini ? loadMiniEngine(bytes.data(), bytes.size()) : loadFullEngine(bytes.data(), bytes.size());
        takeover->engine->reserveLiveVoices(64);
        int64_t at = 0;
        bool reached = renderTo(*takeover->engine, at, mode == Mode::Follow ? stream.renderedPosition() + followLead : position);
        // The stream has moved on meanwhile: on until the engine is well ahead of it.
        while (reached && mode == Mode::Follow && at < stream.renderedPosition() + followLead / 2)
            reached = renderTo(*takeover->engine, at, stream.renderedPosition() + followLead);
        if (reached) {
            takeover->position = at;
            takeover->at = mode == Mode::Follow ? at : mode == Mode::LoopReturn ? loopEnd : -1;
            offer(std::move(takeover));
        }
    } catch (const EngineError& fault) {
        message = fault.what();
    }
    done.store(true, std::memory_order_release);
}

void EngineCue::takeBackMissed()
{
    std::unique_ptr<Takeover> late = stream.takeMissed();
    if (!late)
        return;
    // Rendered on here, on the control thread: the stream is at most a few calls past it.
    int64_t at = late->position;
    if (renderTo(*late->engine, at, stream.renderedPosition() + followLead)) {
        late->position = at;
        late->at = at;
        offer(std::move(late));
    }
}

} // namespace OrvexTool
