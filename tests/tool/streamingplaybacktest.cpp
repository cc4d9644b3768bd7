// orvex play's stream on the hand-driven device: a new version switched in at a call boundary,
// and a loop's return, put no silence into what the device receives, and from the switch on
// (after the crossfade) the device receives exactly the new engine's render at that place,
// at the calls the stream made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "channelselection.h"
#include "embedded/embeddedtrack.h"
#include "enginecue.h"
#include "enginerender.h"
#include "platform/manualdevice.h"
#include "platform/thread.h"
#include "streamingplayback.h"

using namespace OrvexTool;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int pollFrames = 220; // what the device plays between two polls of 5 ms
constexpr int64_t startFrame = 10 * 44100;

struct Recorder : SampleSink {
    void record(const short* values, int count) override { written.insert(written.end(), values, values + count); }
    std::vector<short> written;
};

std::unique_ptr<EngineRender> load(const Bytes& bytes, bool mini)
{
    return mini ? loadMiniEngine(bytes.data(), bytes.size()) : loadFullEngine(bytes.data(), bytes.size());
}

// The 16-bit values of a render that takes `calls` frames at a time, in turn.
std::vector<short> rendered(const Bytes& bytes, bool mini, const std::vector<int>& calls)
{
    auto engine = load(bytes, mini);
    std::vector<float> floats(2 * 8820);
    std::vector<short> values;
    for (int n : calls) {
        engine->render(floats.data(), n);
        std::vector<short> pcm(2 * static_cast<size_t>(n));
        engine->toS16(floats.data(), pcm.data(), pcm.size());
        values.insert(values.end(), pcm.begin(), pcm.end());
    }
    return values;
}

// Calls of 8820 frames up to `frames`, the last one shorter.
std::vector<int> callsUpTo(int64_t frames)
{
    std::vector<int> calls;
    for (int64_t done = 0; done < frames; done += 8820)
        calls.push_back(static_cast<int>(std::min<int64_t>(8820, frames - done)));
    return calls;
}

// The longest run of frames whose both sides are 0.
int64_t longestSilence(const std::vector<short>& values, size_t fromFrame, size_t toFrame)
{
    int64_t longest = 0, run = 0;
    for (size_t f = fromFrame; f < toFrame; f++) {
        run = values[2 * f] == 0 && values[2 * f + 1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

struct Stream {
    Stream(const Bytes& bytes, bool mini)
    {
        auto first = load(bytes, mini);
        std::vector<float> scratch(2 * 8820);
        for (int n : callsUpTo(startFrame))
            first->render(scratch.data(), n);
        playback = std::make_unique<StreamingPlayback>(device, std::move(first), startFrame);
        playback->startByHand(&recorder);
    }
    // The device plays one poll's worth, then the stream refills it.
    void poll()
    {
        device.advance(4 * pollFrames);
        playback->refill();
    }

    Orvex::Platform::ManualDevice device;
    Recorder recorder;
    std::unique_ptr<StreamingPlayback> playback;
};

// The stream's calls from startFrame: the first fill, then one per poll, split at `at`.
std::vector<int> streamCallsAfter(int64_t at, int64_t until)
{
    std::vector<int> calls;
    int64_t position = startFrame;
    for (int64_t end = startFrame + 8820; position < until; end += pollFrames) {
        if (position < at && end > at) {
            position = at;
        }
        if (position >= at)
            calls.push_back(static_cast<int>(end - position));
        position = end;
    }
    return calls;
}

class StreamSwitch : public ::testing::TestWithParam<bool> {};

TEST_P(StreamSwitch, ANewVersionTakesOverWithoutSilenceAndSoundsAsItsRender)
{
    const bool mini = GetParam();
    const Bytes piece(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
    TrackBlock edited = readBlock(piece.data(), piece.size());
    muteChannels(edited, {5});
    const Bytes newVersion = writeBlock(edited);

    Stream stream(piece, mini);
    for (int i = 0; i < 100; i++)
        stream.poll();
    // The new version, rendered up to a little ahead of the stream, takes over there.
    const int64_t at = stream.playback->renderedPosition() + 13230;
    auto takeover = std::make_unique<Takeover>();
    takeover->engine = load(newVersion, mini);
    std::vector<float> scratch(2 * 8820);
    for (int n : callsUpTo(at))
        takeover->engine->render(scratch.data(), n);
    takeover->position = at;
    takeover->at = at;
    EXPECT_EQ(stream.playback->offer(std::move(takeover)), nullptr);
    for (int i = 0; i < 300; i++)
        stream.poll();
    ASSERT_EQ(stream.playback->switches(), 1);

    const std::vector<short>& written = stream.recorder.written;
    const size_t switchFrame = static_cast<size_t>(at - startFrame);
    const size_t writtenFrames = written.size() / 2;
    EXPECT_LT(longestSilence(written, switchFrame - 4410, switchFrame + 4410), 8);

    // From the switch on: the new version's render, at the cue's calls and then the stream's.
    std::vector<int> calls = callsUpTo(at);
    const std::vector<int> after = streamCallsAfter(at, startFrame + static_cast<int64_t>(writtenFrames));
    calls.insert(calls.end(), after.begin(), after.end());
    const std::vector<short> expected = rendered(newVersion, mini, calls);
    const size_t from = switchFrame + crossfadeFrames;
    ASSERT_EQ(expected.size(), 2 * (static_cast<size_t>(at) + writtenFrames - switchFrame));
    EXPECT_EQ(0, std::memcmp(written.data() + 2 * from, expected.data() + 2 * (static_cast<size_t>(at) + crossfadeFrames),
                             2 * (writtenFrames - from) * sizeof(short)));
    // Before it: the old version, its calls unsplit up to the switch.
    std::vector<int> before = {8820};
    for (size_t done = 8820; done < switchFrame; done += pollFrames)
        before.push_back(static_cast<int>(std::min<size_t>(pollFrames, switchFrame - done)));
    std::vector<int> oldCalls = callsUpTo(startFrame);
    oldCalls.insert(oldCalls.end(), before.begin(), before.end());
    const std::vector<short> old = rendered(piece, mini, oldCalls);
    EXPECT_EQ(0, std::memcmp(written.data(), old.data() + 2 * startFrame, 2 * switchFrame * sizeof(short)));
}

TEST_P(StreamSwitch, ALoopReturnsToAnEngineWaitingAtItsStart)
{
    const bool mini = GetParam();
    const Bytes piece(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
    Stream stream(piece, mini);
    const int64_t loopStart = startFrame, loopEnd = startFrame + 44100;
    stream.playback->holdAt(loopEnd);
    auto waiting = std::make_unique<Takeover>();
    waiting->engine = load(piece, mini);
    std::vector<float> scratch(2 * 8820);
    for (int n : callsUpTo(loopStart))
        waiting->engine->render(scratch.data(), n);
    waiting->position = loopStart;
    waiting->at = loopEnd;
    stream.playback->offer(std::move(waiting), true);
    for (int i = 0; i < 300; i++)
        stream.poll();
    ASSERT_EQ(stream.playback->switches(), 1);
    EXPECT_FALSE(stream.playback->loopReturnWaiting());

    const std::vector<short>& written = stream.recorder.written;
    const size_t returnFrame = static_cast<size_t>(loopEnd - startFrame);
    EXPECT_LT(longestSilence(written, returnFrame - 4410, returnFrame + 4410), 8);
    // After the return: the loop's start again, rendered up to it and on at the stream's calls.
    std::vector<int> calls = callsUpTo(loopStart);
    size_t writtenFrames = written.size() / 2;
    int64_t position = startFrame + 8820;
    size_t frame = 8820;
    while (position + pollFrames <= loopEnd) {
        position += pollFrames;
        frame += pollFrames;
    }
    // The poll that reaches the loop's end goes on from its start.
    calls.push_back(static_cast<int>(pollFrames - (loopEnd - position)));
    for (size_t f = frame + pollFrames; f < writtenFrames; f += pollFrames)
        calls.push_back(pollFrames);
    const std::vector<short> expected = rendered(piece, mini, calls);
    const size_t from = returnFrame + crossfadeFrames;
    EXPECT_EQ(0, std::memcmp(written.data() + 2 * from, expected.data() + 2 * (loopStart + crossfadeFrames),
                             2 * (writtenFrames - from) * sizeof(short)));
}

// A loop cleared while its return waits: the stream lets the return go and plays on past the
// loop's end; a loop's end with no return ready holds the stream there in silence.
TEST_P(StreamSwitch, AClearedLoopPlaysOnAndAnUnreadyReturnHolds)
{
    const bool mini = GetParam();
    const Bytes piece(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
    Stream stream(piece, mini);
    const int64_t loopEnd = startFrame + 20000;
    stream.playback->holdAt(loopEnd);
    auto waiting = std::make_unique<Takeover>();
    waiting->engine = load(piece, mini);
    waiting->position = 0;
    waiting->at = loopEnd;
    stream.playback->offer(std::move(waiting), true);
    stream.poll();
    EXPECT_TRUE(stream.playback->loopReturnWaiting());
    EXPECT_EQ(stream.playback->dropLoopReturn(), nullptr); // the stream held it already
    stream.playback->holdAt(-1);
    for (int i = 0; i < 100; i++)
        stream.poll();
    EXPECT_EQ(stream.playback->switches(), 0);
    EXPECT_FALSE(stream.playback->loopReturnWaiting());
    EXPECT_GT(stream.playback->renderedPosition(), loopEnd);

    const int64_t holdEnd = stream.playback->renderedPosition() + 1000;
    stream.playback->holdAt(holdEnd);
    for (int i = 0; i < 100; i++)
        stream.poll();
    EXPECT_EQ(stream.playback->renderedPosition(), holdEnd);
    const std::vector<short>& written = stream.recorder.written;
    EXPECT_GE(longestSilence(written, written.size() / 2 - 60 * pollFrames, written.size() / 2), 60 * pollFrames);
}

// A jump: the cue renders up to the place off the stream's thread (over two threads), and the
// stream goes on from there at the next call with the bits of a render up to that place.
TEST_P(StreamSwitch, AJumpGoesOnWithTheBitsOfARenderUpToThere)
{
    const bool mini = GetParam();
    const Bytes piece(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
    Stream stream(piece, mini);
    const int64_t target = 30 * 44100 + 17;
    EngineCue cue(*stream.playback, piece, mini, EngineCue::Mode::Jump, target);
    // The stream plays on while the cue renders; once offered, the next call takes it.
    for (int waited = 0; !cue.offered() && waited < 120000; waited++) {
        if (waited % 5 == 0)
            stream.poll();
        Orvex::Platform::sleepMilliseconds(1);
    }
    ASSERT_TRUE(cue.offered());
    EXPECT_EQ(cue.failure(), "");
    EXPECT_EQ(stream.playback->switches(), 0);
    const size_t switchFrame = stream.recorder.written.size() / 2;
    stream.poll();
    ASSERT_EQ(stream.playback->switches(), 1);
    for (int i = 0; i < 100; i++)
        stream.poll();
    const std::vector<short>& written = stream.recorder.written;
    const size_t writtenFrames = written.size() / 2;
    std::vector<int> calls = callsUpTo(target);
    for (size_t f = switchFrame; f < writtenFrames; f += pollFrames)
        calls.push_back(pollFrames);
    const std::vector<short> expected = rendered(piece, mini, calls);
    const size_t from = switchFrame + crossfadeFrames;
    EXPECT_EQ(0, std::memcmp(written.data() + 2 * from, expected.data() + 2 * (target + crossfadeFrames),
                             2 * (writtenFrames - from) * sizeof(short)));
    EXPECT_EQ(stream.playback->renderedPosition(), target + static_cast<int64_t>(writtenFrames - switchFrame));
}

INSTANTIATE_TEST_SUITE_P(BothVariants, StreamSwitch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "mini" : "player"; });

} // namespace
