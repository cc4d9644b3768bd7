// Engine instances side by side, and events from outside a playing engine, in both variants:
// every instance renders the bits it renders alone, interleaved with others on one thread
// or on threads of their own; live events render the bits of the same events written into
// the track, at the same call sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "blockfixtures.h"
#include "embedded/embeddedtrack.h"
#include "enginerender.h"
#include "sourcecompiler.h"

using namespace OrvexTool;

namespace {

using Bytes = std::vector<unsigned char>;
using Samples = std::vector<float>;

std::unique_ptr<EngineRender> load(bool mini, const Bytes& bytes)
{
    return mini ? loadMiniEngine(bytes.data(), bytes.size()) : loadFullEngine(bytes.data(), bytes.size());
}

Bytes embeddedBytes() { return Bytes(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength()); }

// The embedded piece and every fixture track: different patches, chains and events.
std::vector<Bytes> differentTracks()
{
    std::vector<Bytes> tracks = {embeddedBytes()};
    for (const std::string& path : fixtureSources())
        tracks.push_back(writeBlock(compileSource(readText(path), path)));
    return tracks;
}

// The next `callFrames` (or fewer, at the end) of a render of `frames` frames into out.
class Rendering {
public:
    Rendering(std::unique_ptr<EngineRender> engine, int frames, int callFrames)
        : engine(std::move(engine)), out(2 * static_cast<size_t>(frames)), callFrames(callFrames)
    {
    }
    bool done() const { return position == out.size() / 2; }
    int nextCallFrames() const { return static_cast<int>(std::min<size_t>(callFrames, out.size() / 2 - position)); }
    void renderCall()
    {
        const int n = nextCallFrames();
        engine->render(out.data() + 2 * position, n);
        position += static_cast<size_t>(n);
    }
    Samples renderRest()
    {
        while (!done())
            renderCall();
        return out;
    }
    size_t framePosition() const { return position; }

    std::unique_ptr<EngineRender> engine;
    Samples out;

private:
    int callFrames;
    size_t position = 0;
};

bool sameBits(const Samples& a, const Samples& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

constexpr int instanceFrames = 2 * 44100;

class EngineInstances : public ::testing::TestWithParam<bool> {};

TEST_P(EngineInstances, InterleavedOnOneThreadEachRendersItsBitsAlone)
{
    const bool mini = GetParam();
    const std::vector<Bytes> tracks = differentTracks();
    for (int callFrames : {8820, 441}) {
        std::vector<Samples> alone;
        for (const Bytes& track : tracks)
            alone.push_back(Rendering(load(mini, track), instanceFrames, callFrames).renderRest());
        // All loaded before any renders, then one call of each in turn.
        std::vector<Rendering> side;
        for (const Bytes& track : tracks)
            side.emplace_back(load(mini, track), instanceFrames, callFrames);
        while (!side[0].done())
            for (Rendering& r : side)
                r.renderCall();
        for (size_t t = 0; t < tracks.size(); t++)
            EXPECT_TRUE(sameBits(side[t].out, alone[t])) << "track " << t << ", calls of " << callFrames;
    }
}

TEST_P(EngineInstances, OnThreadsOfTheirOwnEachRendersItsBitsAlone)
{
    const bool mini = GetParam();
    const std::vector<Bytes> tracks = differentTracks();
    std::vector<Samples> alone;
    for (const Bytes& track : tracks)
        alone.push_back(Rendering(load(mini, track), instanceFrames, 441).renderRest());
    // Twice each track, so that equal engines run side by side too; each loads on its thread.
    std::vector<Samples> threaded(2 * tracks.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < threaded.size(); i++)
        threads.emplace_back([&, i] {
            threaded[i] = Rendering(load(mini, tracks[i % tracks.size()]), instanceFrames, 441).renderRest();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < threaded.size(); i++)
        EXPECT_TRUE(sameBits(threaded[i], alone[i % tracks.size()])) << "track " << i % tracks.size();
}

INSTANTIATE_TEST_SUITE_P(BothVariants, EngineInstances, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "mini" : "player"; });

// An event played live, at its frame counted from the start of the render.
struct Performed {
    size_t frame;
    EventRecord event;
};

// A random performance on the channels that have a patch: note-ons, note-offs of held keys
// (and of keys never held), controller changes of every number, some on the same frame as
// the one before and some on the frames of the track's own events.
std::vector<Performed> randomPerformance(const TrackBlock& block, size_t frames, uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<int> channels;
    for (int c = 0; c < instrumentChannels; c++)
        if (block.hasPatch(c))
            channels.push_back(c);
    std::vector<size_t> trackFrames;
    for (int64_t t : playedEventTimes(block))
        if (t < static_cast<int64_t>(frames))
            trackFrames.push_back(static_cast<size_t>(t));

    std::vector<Performed> performance;
    std::vector<std::pair<int, int>> held;
    for (int i = 0; i < 300; i++) {
        size_t frame = static_cast<size_t>(random() % frames);
        const int where = pick(10);
        if (where < 2 && !performance.empty())
            frame = performance.back().frame;
        else if (where < 4 && !trackFrames.empty())
            frame = trackFrames[static_cast<size_t>(pick(static_cast<int>(trackFrames.size())))];
        const int channel = channels[static_cast<size_t>(pick(static_cast<int>(channels.size())))];
        EventRecord e;
        e.channel = static_cast<uint8_t>(channel);
        const int kind = pick(20);
        if (kind < 9) {
            e.command = 0;
            e.key = static_cast<uint8_t>(24 + pick(72));
            e.value = static_cast<uint8_t>(1 + pick(127));
            held.push_back({channel, e.key});
        } else if (kind < 16) {
            e.command = 1;
            if (!held.empty() && pick(4) != 0) {
                const size_t h = static_cast<size_t>(pick(static_cast<int>(held.size())));
                e.channel = static_cast<uint8_t>(held[h].first);
                e.key = static_cast<uint8_t>(held[h].second);
                held.erase(held.begin() + static_cast<long>(h));
            } else {
                e.key = static_cast<uint8_t>(pick(128));
            }
        } else {
            e.command = 2;
            e.key = static_cast<uint8_t>(pick(160));
            e.value = static_cast<uint8_t>(pick(128));
        }
        performance.push_back({frame, e});
    }
    std::stable_sort(performance.begin(), performance.end(),
                     [](const Performed& a, const Performed& b) { return a.frame < b.frame; });
    return performance;
}

// The block with the performance written into its events: each after the track's own
// events of its frame and after the performance's earlier ones.
TrackBlock withPerformance(TrackBlock block, const std::vector<Performed>& performance)
{
    const std::vector<int64_t> times = playedEventTimes(block);
    std::vector<std::pair<int64_t, EventRecord>> timed;
    size_t own = 0;
    for (const Performed& p : performance) {
        for (; own < times.size() && times[own] <= static_cast<int64_t>(p.frame); own++)
            timed.push_back({times[own], block.events[own]});
        timed.push_back({static_cast<int64_t>(p.frame), p.event});
    }
    for (; own < times.size(); own++)
        timed.push_back({times[own], block.events[own]});
    // The first event always plays at 0: an event the engine ignores holds that place.
    if (!timed.empty() && timed[0].first > 0)
        timed.insert(timed.begin(), {0, EventRecord{3, timed[0].second.channel, 0, 0, 0}});
    block.events.clear();
    int64_t previous = 0;
    for (const auto& [time, event] : timed) {
        EventRecord e = event;
        e.delta = static_cast<int32_t>(time - previous);
        previous = time;
        block.events.push_back(e);
    }
    return block;
}

// The render with the performance queued call by call, each event at its frame in the call.
Samples renderLive(bool mini, const Bytes& bytes, const std::vector<Performed>& performance, size_t frames,
                   int callFrames)
{
    Rendering rendering(load(mini, bytes), static_cast<int>(frames), callFrames);
    rendering.engine->reserveLiveVoices(64);
    size_t next = 0;
    while (!rendering.done()) {
        const size_t start = rendering.framePosition();
        const size_t end = start + static_cast<size_t>(rendering.nextCallFrames());
        for (; next < performance.size() && performance[next].frame < end; next++) {
            const EventRecord& e = performance[next].event;
            EXPECT_TRUE(rendering.engine->queueLiveEvent(e.command, e.channel, e.key, e.value,
                                                         static_cast<int>(performance[next].frame - start)));
        }
        rendering.renderCall();
    }
    EXPECT_EQ(rendering.engine->droppedLiveEvents(), 0u);
    return rendering.out;
}

class LiveEvents : public ::testing::TestWithParam<bool> {};

TEST_P(LiveEvents, RenderTheBitsOfTheSameEventsInTheTrack)
{
    const bool mini = GetParam();
    const size_t frames = 110250;
    const TrackBlock piece = readBlock(Orvex::embeddedTrack, Orvex::embeddedTrackLength());
    for (bool ownEvents : {true, false}) {
        TrackBlock played = piece;
        if (!ownEvents)
            played.events.clear();
        const Bytes bytes = writeBlock(played);
        for (int callFrames : {8820, 441, 37}) {
            const std::vector<Performed> performance =
                randomPerformance(played, frames, static_cast<uint32_t>(callFrames) * 2 + ownEvents);
            const Samples written = Rendering(load(mini, writeBlock(withPerformance(played, performance))),
                                              static_cast<int>(frames), callFrames)
                                        .renderRest();
            const Samples live = renderLive(mini, bytes, performance, frames, callFrames);
            EXPECT_TRUE(sameBits(live, written))
                << (ownEvents ? "with" : "without") << " the track's events, calls of " << callFrames;
            // The performance is heard: without it the render differs.
            EXPECT_FALSE(sameBits(live, Rendering(load(mini, bytes), static_cast<int>(frames), callFrames).renderRest()));
        }
    }
}

// Frames outside the call fall at its nearer end; a channel past 15 or a byte out of range is
// refused without counting; a full ring drops and counts.
TEST_P(LiveEvents, FramesOutsideTheCallRingFullAndRefusedEvents)
{
    const bool mini = GetParam();
    const Bytes bytes = writeBlock(smallBlock());
    auto rendered = [&](int frame) {
        auto engine = load(mini, bytes);
        engine->reserveLiveVoices(4);
        EXPECT_TRUE(engine->queueLiveEvent(0, 0, 72, 100, frame));
        Samples out(2 * 300);
        engine->render(out.data(), 100);
        engine->render(out.data() + 200, 200);
        return out;
    };
    EXPECT_TRUE(sameBits(rendered(-5), rendered(0)));
    EXPECT_TRUE(sameBits(rendered(100), rendered(99)));
    EXPECT_TRUE(sameBits(rendered(1 << 30), rendered(99)));
    EXPECT_FALSE(sameBits(rendered(98), rendered(99)));

    auto engine = load(mini, bytes);
    EXPECT_FALSE(engine->queueLiveEvent(0, 16, 60, 100, 0));
    EXPECT_FALSE(engine->queueLiveEvent(0, 0, 256, 100, 0));
    EXPECT_FALSE(engine->queueLiveEvent(-1, 0, 60, 100, 0));
    int accepted = 0;
    for (int i = 0; i < 5000; i++)
        accepted += engine->queueLiveEvent(2, 0, 7, i % 128, i % 50) ? 1 : 0;
    EXPECT_EQ(accepted, 1024);
    EXPECT_EQ(engine->droppedLiveEvents(), 5000u - 1024u);
    // A call of no frames leaves them queued; the next call takes them all and frees the ring.
    Samples out(2 * 64);
    engine->render(out.data(), 0);
    EXPECT_FALSE(engine->queueLiveEvent(2, 0, 7, 1, 0));
    engine->render(out.data(), 64);
    EXPECT_TRUE(engine->queueLiveEvent(2, 0, 7, 1, 0));
}

// One thread queues while another renders: every event is taken or counted as dropped.
TEST_P(LiveEvents, QueuedFromAnotherThreadWhileRendering)
{
    const bool mini = GetParam();
    auto engine = load(mini, embeddedBytes());
    engine->reserveLiveVoices(64);
    const int sent = 4000;
    int accepted = 0;
    std::thread control([&] {
        for (int i = 0; i < sent; i++)
            accepted += engine->queueLiveEvent(i % 3 == 2 ? 2 : i % 3, i % 4, 40 + i % 40, 1 + i % 120, i % 441) ? 1 : 0;
    });
    Samples out(2 * 441);
    for (int call = 0; call < 200; call++)
        engine->render(out.data(), 441);
    control.join();
    EXPECT_EQ(static_cast<unsigned>(sent - accepted), engine->droppedLiveEvents());
}

INSTANTIATE_TEST_SUITE_P(BothVariants, LiveEvents, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "mini" : "player"; });

} // namespace
