/*
 * Keeps a looping sound buffer filled a little ahead of the device's cursor and feeds live events
 * into the engine on the way. start fills the buffer first on the caller's thread, then hands over
 * to one streaming thread; both go through call, which takes the queued events, renders, copies
 * and logs. Queues have to be added before start, because the thread walks their list without a
 * lock. Other threads learn of progress, losses and failure through atomics and the log ring.
 */
#include "liveplayback.h"

#include <algorithm>
#include <cstring>

#include "commands/playdevice.h"
#include "platform/sounderror.h"
#include "platform/thread.h"

namespace OrvexTool {

namespace {

constexpr unsigned frameBytes = playFrameBytes;
constexpr int pollMilliseconds = 1;

std::string deviceFailure(int code, const char* operation)
{
    return std::string(operation) + ": " + Orvex::Platform::soundErrorDescription(code);
}

} // namespace

LivePlayback::LivePlayback(Orvex::Platform::SoundDevice& device, EngineRender& engine, int callFrames,
                           int aheadFrames, int64_t position)
    : engine(engine), callFrames(callFrames), aheadFrames(aheadFrames),
      floats(2 * static_cast<size_t>(callFrames)), values(2 * static_cast<size_t>(callFrames)), from(position),
      position(position)
{
    int code = device.setFormat(playFormat());
    if (code == 0)
        code = device.createBuffer(playFormat(), static_cast<unsigned>(loopFrames) * frameBytes, &buffer);
    if (code != 0)
        throw EngineError(deviceFailure(code, "the sound device's buffer"));
}

LivePlayback::~LivePlayback()
{
    stop();
    delete buffer;
    delete failed.load();
}

void LivePlayback::addLiveEvents(LiveEventQueue& queue)
{
    queues.push_back(&queue);
    arrived.resize(std::max<size_t>(arrived.size(), queue.size));
}

void LivePlayback::stop()
{
    // running is not set back to true, so a stopped playback can't be started again. The joinable
    // test lets stop run twice, or without a start.
    running.store(false, std::memory_order_release);
    if (thread.joinable())
        thread.join();
}

void LivePlayback::start(SampleSink& target, int deviceFrames)
{
    sink = &target;
    unsigned writeOffset = 0;
    // Runs before the thread exists, so call has no rival here. With calls of 64, aheadFrames 256
    // and deviceFrames 100 it renders 6 calls, 384 frames; the total must fit loopFrames, or
    // unplayed sound is overwritten.
    while (written.load(std::memory_order_relaxed) < aheadFrames + deviceFrames)
        call(writeOffset);
    int code = buffer->play();
    if (code != 0)
        throw EngineError(deviceFailure(code, "the sound device"));
    thread = std::thread([this, writeOffset]() mutable { stream(writeOffset); });
}

// One call: the inputs' events into the engine and the log, the render, its 16-bit values
// into the buffer at writeOffset.
void LivePlayback::call(unsigned& writeOffset)
{
    for (LiveEventQueue* queue : queues) {
        int count = queue->takeAll(arrived.data());
        for (int i = 0; i < count; ++i) {
            const Orvex::Event& e = arrived[i].event;
            if (!engine.queueLiveEvent(e.command, e.channel, e.key, e.value, arrived[i].frame)) {
                refused.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            // The frame as the engine takes it: outside the call, at its nearer end.
            int frame = std::min(std::max(arrived[i].frame, 0), callFrames - 1);
            EventRecord event;
            event.command = e.command;
            event.channel = e.channel;
            event.key = e.key;
            event.value = e.value;
            // position is still this call's first frame: at 1000, with calls of 64, an event at
            // frame 70 is logged at 1063.
            log.push({position + frame, event});
        }
    }
    engine.render(floats.data(), callFrames);
    engine.toS16(floats.data(), values.data(), values.size());
    void *first = nullptr, *second = nullptr;
    unsigned firstBytes = 0, secondBytes = 0;
    const unsigned bytes = static_cast<unsigned>(callFrames) * frameBytes;
    // A call that crosses the buffer's end comes back as two ranges: 64 frames from frame 8800 are
    // 20 up to the end and 44 at the start. Without a crossing, second is null.
    int code = buffer->lock(writeOffset, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (code != 0)
        throw EngineError(deviceFailure(code, "locking the sound buffer"));
    std::memcpy(first, values.data(), firstBytes);
    if (second)
        std::memcpy(second, reinterpret_cast<const char*>(values.data()) + firstBytes, secondBytes);
    code = buffer->unlock(first, firstBytes, second, secondBytes);
    if (code != 0)
        throw EngineError(deviceFailure(code, "unlocking the sound buffer"));
    writeOffset = (writeOffset + bytes) % (static_cast<unsigned>(loopFrames) * frameBytes);
    sink->record(values.data(), static_cast<int>(values.size()));
    position += callFrames;
    written.fetch_add(callFrames, std::memory_order_acq_rel);
}

// The device's cursor only runs forward and moves less than the buffer between two looks, so
// the frames it has played are counted from its steps; calls are rendered while fewer than
// aheadFrames wait to be played.
void LivePlayback::stream(unsigned writeOffset)
{
    const unsigned length = static_cast<unsigned>(loopFrames) * frameBytes;
    unsigned lastCursor = 0;
    int64_t playedFrames = 0;
    try {
        while (running.load(std::memory_order_acquire)) {
            unsigned cursor = 0;
            int code = buffer->getCurrentPosition(&cursor);
            if (code != 0)
                throw EngineError(deviceFailure(code, "the sound buffer's position"));
            // Adding length before subtracting keeps the unsigned step right across the wrap: from
            // frame 8800 to frame 20 is (20 + 8820 - 8800) % 8820 = 40 frames.
            playedFrames += ((cursor + length - lastCursor) % length) / frameBytes;
            lastCursor = cursor;
            played.store(playedFrames, std::memory_order_release);
            if (playedFrames > written.load(std::memory_order_relaxed))
                underruns.fetch_add(1, std::memory_order_relaxed);
            // With calls of 64, aheadFrames 256, 100 frames played and 292 written, 356 <= 356
            // allows one more call, then 420 ends the loop. What start rendered beyond aheadFrames
            // is played off first.
            while (written.load(std::memory_order_relaxed) + callFrames <= playedFrames + aheadFrames)
                call(writeOffset);
            Orvex::Platform::sleepMilliseconds(pollMilliseconds);
        }
    } catch (const std::exception& fault) {
        // An exception leaving a thread's function would end the process, so its text is kept for
        // failure() and the thread returns.
        failed.store(new std::string(fault.what()), std::memory_order_release);
    }
}

int64_t LivePlayback::heardPosition() const
{
    return from + played.load(std::memory_order_acquire);
}

unsigned LivePlayback::droppedEvents() const
{
    // An event lost by the log was still given to the engine and is just absent from the
    // recording; one the engine refused is in neither.
    unsigned dropped = refused.load() + log.dropped.load();
    for (const LiveEventQueue* queue : queues)
        dropped += queue->dropped();
    return dropped;
}

std::string LivePlayback::failure() const
{
    const std::string* text = failed.load(std::memory_order_acquire);
    return text ? *text : std::string();
}

} // namespace OrvexTool
