/*
 * Drives a Player with a hand-moved device cursor and compares what it streams with a model.
 * melodyTrack supplies the track, expectedValues renders it on a separate engine, and the
 * recorders see converted samples as the Player writes them. Streaming runs on the Player's own
 * thread, so tests advance the cursor, then poll or wait before they look. A recorder has to be
 * attached before start(), because the initial fill of the whole buffer is already reported.
 * Further tests cover teardown during a fill, sample conversion, and errors from the device at
 * construction, at start and while streaming.
 */
#include "liborvex/player.h"
#include "liborvex/random.h"

#include "platform/manualdevice.h"
#include "platform/memorysoundbuffer.h"
#include "platform/sounderror.h"
#include "heapinuse.h"
#include "trackbuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orvex;
using namespace TrackBuilding;
using Platform::ManualDevice;

namespace {

// A melody on channel 0, so that no two stretches of the rendered sequence are alike.
std::vector<unsigned char> melodyTrack()
{
    std::vector<Event> events;
    const int keys[] = {60, 64, 67, 72, 67, 64};
    for (int i = 0; i < 24; i++) {
        events.push_back(noteOn(0, keys[i % 6], 200, i == 0 ? 0 : 1500));
        events.push_back(noteOff(0, keys[i % 6], 1200));
    }
    Patch patch;
    TrackBuilder b;
    b.mask(1).patch(patch).plainChain(0).emptyChains().events(events);
    return b.bytes;
}

// Reference conversion for one sample: clamp to [-1, 1], scale, drop the fraction. 0.5 gives
// 16383.5 and so 16383; -0.5 gives -16383, since trunc rounds toward zero.
short to16(float x)
{
    x = x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
    return static_cast<short>(std::trunc(x * 32767.0f));
}

// The values a Player must send when it renders these frame counts in turn, from an engine
// of its own.
std::vector<short> expectedValues(const std::vector<unsigned char>& block, const std::vector<int>& frameCounts)
{
    auto synth = std::make_unique<Synth>();
    auto track = std::make_unique<Track>(block.data(), block.size(), *synth);
    // Room for one block in stereo, so no entry of frameCounts may exceed maxBlockFrames.
    std::vector<float> floats(2 * maxBlockFrames);
    std::vector<short> values;
    for (int frames : frameCounts) {
        synth->render(floats.data(), frames);
        for (int i = 0; i < 2 * frames; i++)
            values.push_back(to16(floats[i]));
    }
    track.reset();
    synth.reset();
    return values;
}

// The buffer a ManualDevice created for the Player: one in memory.
Platform::MemorySoundBuffer& memoryBuffer(Player& player)
{
    // Unchecked downcast: it holds only for a Player that was given a ManualDevice.
    return *static_cast<Platform::MemorySoundBuffer*>(player.secondaryBuffer);
}

// Offset and count use different units: {0, 15000} covers bytes 0 to 29999.
struct Region {
    unsigned offset; // bytes into the sound buffer
    int count;       // 16-bit values
    bool operator==(const Region& o) const { return offset == o.offset && count == o.count; }
};

void PrintTo(const Region& r, std::ostream* os) { *os << "{" << r.offset << ", " << r.count << "}"; }

// Logs where each converted region lies in the sound buffer and what it holds.
class LoggingRecorder : public SampleRecorder {
public:
    void record(const short* values, int count) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const unsigned char* at = reinterpret_cast<const unsigned char*>(values);
        regions.push_back({static_cast<unsigned>(at - base), count});
        recorded.insert(recorded.end(), values, values + count);
        // Raised last, so a thread that sees the new total finds the region already logged.
        total += count;
    }

    // Polls for at least five seconds if values are missing. An overshoot ends the loop too but
    // returns false, so surplus samples count as a failure.
    bool waitForTotal(size_t count)
    {
        for (int i = 0; i < 5000 && total < count; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return total == count;
    }

    // Start of the sound buffer; set before start(), as record() subtracts it from each address.
    const unsigned char* base = nullptr;
    std::mutex lock;
    std::vector<Region> regions;
    std::vector<short> recorded;
    std::atomic<size_t> total{0};
};

constexpr size_t bufferValues = soundBufferBytes / 2;

TEST(Player, ConstructionLeavesTheBufferSilentAndNothingPlaying)
{
    std::vector<unsigned char> block = melodyTrack();
    ManualDevice device;
    auto player = std::make_unique<Player>(nullptr, block.data(), static_cast<unsigned>(block.size()), &device);
    ASSERT_NE(player->secondaryBuffer, nullptr);
    EXPECT_EQ(memoryBuffer(*player).length, soundBufferBytes);
    std::vector<unsigned char> silence(soundBufferBytes, 0);
    EXPECT_EQ(std::memcmp(memoryBuffer(*player).data(), silence.data(), soundBufferBytes), 0);
    // device.buffer is set by start(), as the next test checks, not by construction.
    EXPECT_EQ(device.buffer, nullptr);
}

// Each step moves the hand-driven cursor on and names the one fill it must cause: the
// frames rendered and the locked regions they were written through, in order.
TEST(Player, FillsExactlyTheStretchPlayedSinceTheLastFill)
{
    struct Step {
        const char* what;
        unsigned advance;
        int frames;
        std::vector<Region> regions;
    };
    // Traced in bytes, at 4 per stereo frame: 30000 gives 7500 frames. The next 10000 run from
    // 30000 to the buffer's end at 35280 (2640 values) and on to 4720 (2360 values). A lap more
    // than 4000 brings the cursor to 8720, so just 1000 frames are due: the full lap cannot be
    // seen from the cursor. Then 6 bytes yield one frame and leave 2 over, which the last 2
    // complete to a frame at 8724.
    const std::vector<Step> steps = {
        {"cursor ahead of the write position", 30000, 7500, {{0, 15000}}},
        {"cursor behind it: end, then start of the buffer", 10000, 2500, {{30000, 2640}, {0, 2360}}},
        {"a pass late by more than the buffer", soundBufferBytes + 4000, 1000, {{4720, 2000}}},
        {"a part frame waits for the next pass", 6, 1, {{8720, 2}}},
        {"and is filled with the rest of its frame", 2, 1, {{8724, 2}}},
    };
    std::vector<int> frameCounts = {soundBufferFrames};
    for (const Step& step : steps)
        frameCounts.push_back(step.frames);
    std::vector<unsigned char> block = melodyTrack();
    const std::vector<short> expected = expectedValues(block, frameCounts);

    ManualDevice device;
    LoggingRecorder recorder;
    // Declared after the device and the recorder, so it is destroyed before the objects its thread
    // uses.
    auto player = std::make_unique<Player>(nullptr, block.data(), static_cast<unsigned>(block.size()), &device);
    recorder.base = memoryBuffer(*player).data();
    player->recorder = &recorder;
    player->start();
    ASSERT_EQ(recorder.regions, (std::vector<Region>{{0, static_cast<int>(bufferValues)}}));
    ASSERT_EQ(device.buffer, &memoryBuffer(*player));

    // Cursor equal to the write position: passes go by and render nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(recorder.total, bufferValues);

    size_t total = bufferValues;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        size_t before = recorder.regions.size();
        device.advance(step.advance);
        total += 2 * static_cast<size_t>(step.frames);
        ASSERT_TRUE(recorder.waitForTotal(total));
        // The total is reached; a little more time lets an unwanted extra fill show up in the
        // regions.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(std::vector<Region>(recorder.regions.begin() + static_cast<long>(before), recorder.regions.end()),
                  step.regions);
    }
    EXPECT_EQ(recorder.total, total);

    // The rendered sequence runs on without a gap, whatever the cursor did...
    EXPECT_EQ(recorder.recorded, expected);
    // ...and every region holds its values in the buffer.
    std::vector<short> model(bufferValues, 0);
    size_t next = 0;
    // Replays the regions in order, so later fills overwrite earlier ones as they do in the real
    // buffer. Byte offsets are halved to index 16-bit values.
    for (const Region& r : recorder.regions) {
        std::copy(expected.begin() + static_cast<long>(next), expected.begin() + static_cast<long>(next + r.count),
                  model.begin() + r.offset / 2);
        next += static_cast<size_t>(r.count);
    }
    EXPECT_EQ(std::memcmp(memoryBuffer(*player).data(), model.data(), soundBufferBytes), 0);
}

// Holds the streaming thread inside a fill: the call numbered `blockAt` waits for release().
class BlockingRecorder : public SampleRecorder {
public:
    explicit BlockingRecorder(int blockAt) : blockAt(blockAt) {}
    void record(const short*, int) override
    {
        std::unique_lock<std::mutex> guard(lock);
        calls++;
        if (calls != blockAt)
            return;
        entered = true;
        changed.notify_all();
        // Waiting gives up the lock, which lets the test thread enter waitUntilEntered() and
        // release(). The predicate covers spurious wake-ups and a release that came first.
        changed.wait(guard, [this] { return released; });
    }
    bool waitUntilEntered()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }

    const int blockAt;
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
    bool entered = false;
    bool released = false;
};

TEST(Player, DestructorWaitsForTheFillInProgress)
{
    std::vector<unsigned char> block = melodyTrack();
    ManualDevice device;
    BlockingRecorder recorder(3); // 1: the initial fill, 2: the first pass, 3: the first region of a wrapping fill
    auto player = std::make_unique<Player>(nullptr, block.data(), static_cast<unsigned>(block.size()), &device);
    player->recorder = &recorder;
    player->start();
    device.advance(30000);
    // The first pass must have read the cursor before it moves again. Were both moves seen as one,
    // 40000 bytes would look like 4720, giving a single region and no third call.
    for (int i = 0; i < 5000 && [&] { std::lock_guard<std::mutex> g(recorder.lock); return recorder.calls < 2; }(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // From 30000 this passes the end at 35280, so the fill has two regions.
    device.advance(10000);
    ASSERT_TRUE(recorder.waitUntilEntered());

    std::atomic<bool> destroyed{false};
    std::thread teardown([&] {
        player.reset();
        destroyed = true;
    });
    // Long enough for a destructor that did not wait to finish and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);
    recorder.release();
    teardown.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(recorder.calls, 4);        // the second region was written too
    EXPECT_FALSE(device.lockedAtStop);   // and unlocked before the buffer was released
}

TEST(Player, ConvertClampsScalesAndTruncates)
{
    struct Case {
        float x;
        short v;
    };
    // Full scale is 32767 on both sides, so -32768 does not occur. 0.99999 scales to about
    // 32766.67 and loses the fraction; NaN becomes 0, and infinity is clamped like other large
    // values.
    const Case cases[] = {
        {1.5f, 32767}, {-1.5f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {1.0f, 32767}, {-1.0f, -32767},
        {0.99999f, 32766}, {0.0f, 0}, {-0.0f, 0}, {NAN, 0}, {INFINITY, 32767},
    };
    std::vector<unsigned char> block = melodyTrack();
    ManualDevice device;
    auto player = std::make_unique<Player>(nullptr, block.data(), static_cast<unsigned>(block.size()), &device);
    // One case a frame (the value, then its negation), all in one call: the samples go four
    // at a time and the odd frame count leaves two for the last.
    const int frames = sizeof cases / sizeof cases[0];
    float in[2 * frames];
    short out[2 * frames];
    for (int i = 0; i < frames; i++) {
        in[2 * i] = cases[i].x;
        in[2 * i + 1] = -cases[i].x;
    }
    player->convert(out, frames, in);
    for (int i = 0; i < frames; i++) {
        EXPECT_EQ(out[2 * i], cases[i].v) << cases[i].x;
        if (!std::isnan(cases[i].x)) {
            EXPECT_EQ(out[2 * i + 1], static_cast<short>(-cases[i].v)) << -cases[i].x;
        }
    }
}

// Builds a Player, starts it if asked, and returns the message of the Exception thrown, or an
// empty string if none was. The Player lives inside the try block, so it is gone on return.
std::string failureOf(ManualDevice& device, bool start)
{
    std::vector<unsigned char> block = melodyTrack();
    try {
        auto player = std::make_unique<Player>(nullptr, block.data(), static_cast<unsigned>(block.size()), &device);
        if (start)
            player->start();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(Player, FailedDeviceStepsThrowDSExceptionNamingTheOperation)
{
    // Set before the Player exists, since the format is applied during construction; playError
    // comes into effect in start().
    ManualDevice badFormat;
    badFormat.formatError = -EINVAL;
    EXPECT_EQ(failureOf(badFormat, false),
              "DS Error at dsbufferPrimary.SetFormat:\nCode=EINVAL\nDescription=Invalid argument");

    ManualDevice noPlay;
    noPlay.playError = -ENODEV;
    EXPECT_EQ(failureOf(noPlay, true), "DS Error at dsbufferSecondary.Play:\nCode=ENODEV\nDescription=No such device");
}

TEST(Player, FailedConstructionLeavesNothingAllocated)
{
    ManualDevice badFormat;
    badFormat.formatError = -EINVAL;
    // The first failure takes any allocations made once and kept, so the second is measured
    // against a settled heap.
    ASSERT_NE(failureOf(badFormat, false), "");
    std::size_t before = heapInUse();
    failureOf(badFormat, false);
    // The heap keeps a few small freed blocks on hand; the block buffer alone is 70,560 bytes.
    EXPECT_LT(heapInUse(), before + 16384);
}

TEST(Player, DeviceLostWhileStreamingEndsTheThreadWithItsMessage)
{
    std::vector<unsigned char> block = melodyTrack();
    ManualDevice device;
    LoggingRecorder recorder;
    auto player = std::make_unique<Player>(nullptr, block.data(), static_cast<unsigned>(block.size()), &device);
    recorder.base = memoryBuffer(*player).data();
    player->recorder = &recorder;
    player->start();
    device.advance(4000);
    ASSERT_TRUE(recorder.waitForTotal(bufferValues + 2000));
    EXPECT_EQ(player->failure(), nullptr);

    device.fail(-EIO);
    for (int i = 0; i < 5000 && !player->failure(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(player->failure(), nullptr);
    EXPECT_STREQ(player->failure(),
                 "DS Error at dsbufferSecondary.GetCurrentPosition:\nCode=EIO\nDescription=Input/output error");
    // The thread has ended, so moving the cursor brings no more samples.
    device.advance(4000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(recorder.total, bufferValues + 2000);
}

} // namespace
