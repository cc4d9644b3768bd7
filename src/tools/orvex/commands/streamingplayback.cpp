/*
 * Streams an engine's samples into a looping sound buffer and lets another engine take over while
 * the sound goes on. refill, called by the thread or by hand, measures how far the device has
 * moved and has fill render that stretch, cut into pieces where a takeover or a hold falls due.
 * Takeovers come in through atomic slots, and spent ones go back through the `used` slots for
 * collect to delete, so the stream does not free engines while it runs. Positions, peaks and the
 * failure text also cross between the threads as atomics.
 */
#include "commands/streamingplayback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "commands/playdevice.h"
#include "platform/sounderror.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace OrvexTool {

namespace {

constexpr unsigned frameBytes = playFrameBytes;
constexpr unsigned bufferBytes = streamBufferFrames * frameBytes;
constexpr size_t retirementsWaiting = 64;

void checkSound(int code, const char* operation)
{
    if (code != 0)
        throw EngineError(std::string("the sound device failed at ") + operation + ": " +
                          Orvex::Platform::soundErrorDescription(code));
}

// NaN (a sample not finite) stays until it is looked at; otherwise the larger one.
float joinedPeak(float seen, float peak)
{
    // Tested first because std::max compares with <, which is false for NaN, so its result would
    // depend on the order of the arguments.
    if (std::isnan(seen) || std::isnan(peak))
        return NAN;
    return std::max(seen, peak);
}

} // namespace

StreamingPlayback::StreamingPlayback(Orvex::Platform::SoundDevice& device, std::unique_ptr<EngineRender> first,
                                     int64_t from)
    : device(device), current(std::move(first)), position(from), floats(2 * streamBufferFrames),
      fadeFloats(2 * crossfadeFrames), values(2 * streamBufferFrames), rendered(from)
{
    // -1 means that no peak has been seen; real peaks are 0 or more.
    for (std::atomic<float>& peak : peaks)
        peak.store(-1.0f);
    courses[0].position.store(from);
    // Reserved now so that retire can append on the stream's thread without allocating.
    waitingRetirement.reserve(retirementsWaiting);
    const Orvex::Platform::WaveFormat format = playFormat();
    checkSound(device.setCooperativeLevel(Orvex::Platform::foregroundWindow()), "SetCooperativeLevel");
    checkSound(device.createPrimaryBuffer(), "CreateSoundBuffer");
    checkSound(device.setFormat(format), "SetFormat");
    const int created = device.createBuffer(format, bufferBytes, &buffer);
    // A destructor does not run for a constructor that throws, so both buffers are let go here
    // before the error is raised.
    if (created != 0) {
        delete buffer;
        buffer = nullptr;
        device.releasePrimaryBuffer();
        checkSound(created, "CreateSoundBuffer");
    }
}

// The thread is joined before anything is deleted, because it uses the buffer, the slots and the
// engines until then. After startByHand there is no thread to join.
StreamingPlayback::~StreamingPlayback()
{
    running.store(false, std::memory_order_release);
    if (thread.joinable())
        thread.join();
    delete buffer;
    device.releasePrimaryBuffer();
    delete pending.load();
    delete loopReturn.load();
    delete heldReturn;
    delete missed.load();
    delete fadingTakeover;
    for (Takeover* waiting : waitingRetirement)
        delete waiting;
    collect();
    delete failed.load();
}

// renderCall walks this list without a lock, so the queues have to be added before the stream
// starts. `arrived` grows to the largest queue, since takeAll empties a whole queue into it.
void StreamingPlayback::addLiveEvents(LiveEventQueue& queue)
{
    liveQueues.push_back(&queue);
    arrived.resize(std::max<size_t>(arrived.size(), queue.size));
}

// Fills the whole buffer before the device plays, so that the first sound heard is already
// rendered. No thread is started: the caller has to call refill itself.
void StreamingPlayback::startByHand(SampleSink* target)
{
    sink = target;
    fill(streamBufferFrames);
    checkSound(buffer->play(), "Play");
}

void StreamingPlayback::start(SampleSink* target)
{
    startByHand(target);
    // The first fill has already run on the caller's thread, where its errors are thrown directly.
    // An exception that left this function would end the program, so its text is kept for
    // failure() and the streaming stops.
    thread = std::thread([this] {
        Orvex::Platform::raiseThreadPriority();
        try {
            streamUntilStopped();
        } catch (const std::exception& fault) {
            failed.store(new std::string(fault.what()), std::memory_order_release);
        }
    });
}

void StreamingPlayback::streamUntilStopped()
{
    while (running.load(std::memory_order_acquire)) {
        refill();
        Orvex::Platform::sleepMilliseconds(streamPollMilliseconds);
    }
}

// Fills what the device has passed since the last write. The offsets cannot tell a full lap from
// no movement, so calls must come more often than once per buffer length. A cursor at 1,000 with
// the write position at 5,000 has wrapped, and the stretch is the buffer's size less 4,000 bytes.
void StreamingPlayback::refill()
{
    unsigned cursor = writeOffset;
    checkSound(buffer->getCurrentPosition(&cursor), "GetCurrentPosition");
    const int distance = static_cast<int>(cursor - writeOffset);
    if (distance == 0)
        return;
    // The stretch from the write position forward to the cursor, wrapping at the end; a part
    // frame waits for the next pass.
    const unsigned bytes = distance > 0 ? static_cast<unsigned>(distance) % bufferBytes
                                        : bufferBytes - static_cast<unsigned>(-distance) % bufferBytes;
    const int frames = static_cast<int>(bytes / frameBytes);
    if (frames > 0)
        fill(frames);
}

std::string StreamingPlayback::failure() const
{
    const std::string* message = failed.load(std::memory_order_acquire);
    return message ? *message : std::string();
}

// Ownership goes both ways: the slot takes the new takeover, and one still waiting there, which
// the stream has not seen, comes back to the caller.
std::unique_ptr<Takeover> StreamingPlayback::offer(std::unique_ptr<Takeover> takeover, bool looping)
{
    std::atomic<Takeover*>& slot = looping ? loopReturn : pending;
    return std::unique_ptr<Takeover>(slot.exchange(takeover.release(), std::memory_order_acq_rel));
}

// A return still in the slot goes back to the caller. One that the stream already holds cannot be
// deleted from here, so the flag asks the stream to retire it.
std::unique_ptr<Takeover> StreamingPlayback::dropLoopReturn()
{
    returnDropped.store(true, std::memory_order_release);
    return std::unique_ptr<Takeover>(loopReturn.exchange(nullptr, std::memory_order_acq_rel));
}

// Hands back a takeover whose position had already been rendered when the stream saw it.
std::unique_ptr<Takeover> StreamingPlayback::takeMissed()
{
    return std::unique_ptr<Takeover>(missed.exchange(nullptr, std::memory_order_acq_rel));
}

// Meant for the control thread, and to be called regularly: until the slots are emptied, further
// retired takeovers have to wait in the stream's own list.
void StreamingPlayback::collect()
{
    for (std::atomic<Takeover*>& slot : used)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

// Exchanging for -1 reports each peak once; a negative value tells the caller that nothing was
// rendered for that chain since the last call.
void StreamingPlayback::takeChainPeaks(float* seen)
{
    for (int i = 0; i < chainCount; i++)
        seen[i] = peaks[i].exchange(-1.0f, std::memory_order_relaxed);
}

// Takes the sound written one buffer length ago as the sound heard now, and looks back for the
// newest course that began by then. With a course begun at written frame 10,000 and track position
// 500, a heard frame of 10,300 gives 800, or 500 if that course stands still.
int64_t StreamingPlayback::heardPosition() const
{
    const int64_t heard = std::max<int64_t>(0, written.load(std::memory_order_acquire) - streamBufferFrames);
    const unsigned last = courseIndex.load(std::memory_order_acquire);
    // The second condition keeps the search from running below course 0 while fewer than
    // courseCount have been noted.
    for (unsigned back = 0; back < courseCount && back <= last; back++) {
        const Course& course = courses[(last - back) % courseCount];
        const int64_t from = course.written.load(std::memory_order_relaxed);
        if (from <= heard || back == last)
            return course.position.load(std::memory_order_relaxed) +
                   (course.advancing.load(std::memory_order_relaxed) ? std::max<int64_t>(0, heard - from) : 0);
    }
    return courses[last % courseCount].position.load(std::memory_order_relaxed);
}

// Records that from written frame `at` on the track runs, or stands, at `position`. The entry is
// filled before the index is published with release order, so a reader that sees the new index
// also sees its fields.
void StreamingPlayback::noteCourse(int64_t at, bool advancing)
{
    const unsigned next = courseIndex.load(std::memory_order_relaxed) + 1;
    Course& course = courses[next % courseCount];
    course.written.store(at, std::memory_order_relaxed);
    course.position.store(position, std::memory_order_relaxed);
    course.advancing.store(advancing, std::memory_order_relaxed);
    courseIndex.store(next, std::memory_order_release);
    lastAdvancing = advancing;
}

// Renders `frames` frames in pieces, each ending where something changes. With 1,000 frames wanted
// and the hold 300 ahead, the first turn renders 300 and the second fills 700 with silence. Every
// limit lies beyond the current position, so each turn moves on by at least one frame.
void StreamingPlayback::fill(int frames)
{
    retireWaiting();
    for (int done = 0; done < frames;) {
        // switchTo stamps its course with this offset, so it must be set before a takeover can be
        // adopted.
        fillDone = done;
        int n = adoptTakeover(frames - done);
        const int64_t hold = holdPosition.load(std::memory_order_acquire);
        const bool standing = pausedFlag.load(std::memory_order_acquire) || position == hold;
        // A hold behind the position is ignored and limits nothing.
        if (!standing && hold > position)
            n = static_cast<int>(std::min<int64_t>(n, hold - position));
        fillDone = done;
        if (standing == lastAdvancing) // the course changes: it stops or moves on
            noteCourse(writtenFrames + done, !standing);
        float* out = floats.data() + 2 * done;
        if (standing) {
            std::fill(out, out + 2 * n, 0.0f);
            // No engine renders while the stream stands, so a crossfade cannot go on and its old
            // engine is let go.
            endFade();
        } else {
            renderCall(out, n);
            position += n;
        }
        done += n;
    }
    current->toS16(floats.data(), values.data(), 2 * static_cast<size_t>(frames));
    write(values.data(), frames);
    // Published only after the device has the samples, as heardPosition counts back from this
    // number.
    writtenFrames += frames;
    written.store(writtenFrames, std::memory_order_release);
    rendered.store(position, std::memory_order_release);
}

// Adopts what is due at this position and returns how many frames may be rendered before the next
// takeover. At position 1,000 with 2,000 frames wanted, an offer for 1,500 gives 500, so the next
// turn begins exactly on the switch. A negative `at` means at once.
int StreamingPlayback::adoptTakeover(int frames)
{
    if (Takeover* offered = pending.exchange(nullptr, std::memory_order_acq_rel)) {
        if (offered->at < 0 || offered->at == position) {
            switchTo(offered);
        } else if (offered->at > position) {
            frames = static_cast<int>(std::min<int64_t>(frames, offered->at - position));
            Takeover* none = nullptr;
            // A newer one came meanwhile: it replaces this one.
            if (!pending.compare_exchange_strong(none, offered, std::memory_order_acq_rel))
                retire(offered);
        } else {
            // Too late to switch on the mark: it is left for takeMissed, or retired if an earlier
            // missed one has not been fetched.
            Takeover* none = nullptr;
            if (!missed.compare_exchange_strong(none, offered, std::memory_order_acq_rel))
                retire(offered);
        }
    }
    // The loop's return becomes the stream's own once seen, so the control thread never
    // deletes one that the stream reads.
    if (returnDropped.exchange(false, std::memory_order_acq_rel) && heldReturn) {
        // Done before the slot is emptied below, so that when a drop and a new offer both came
        // since the last pass, the old return goes and the new one stays.
        retire(heldReturn);
        heldReturn = nullptr;
    }
    // Held before it leaves the slot, so that it is never seen waiting nowhere.
    if (loopReturn.load(std::memory_order_acquire))
        returnHeld.store(true, std::memory_order_release);
    if (Takeover* offered = loopReturn.exchange(nullptr, std::memory_order_acq_rel)) {
        if (heldReturn)
            retire(heldReturn);
        heldReturn = offered;
    }
    // A return whose position is already behind stays held and can fall due again after a jump
    // back.
    if (heldReturn && heldReturn->at == position) {
        Takeover* back = heldReturn;
        heldReturn = nullptr;
        switchTo(back);
    }
    if (heldReturn && heldReturn->at > position)
        frames = static_cast<int>(std::min<int64_t>(frames, heldReturn->at - position));
    returnHeld.store(heldReturn != nullptr, std::memory_order_release);
    return frames;
}

// Must run with `position` on the switching point. After the swap the takeover owns the old
// engine, which is why it is kept until the fade ends and only then retired. A fade still running
// is cut short, since there is room for one. While paused nothing sounds, so the old engine goes
// at once.
void StreamingPlayback::switchTo(Takeover* takeover)
{
    // The takeover leaves with the engine it replaces, once that one has faded out.
    current.swap(takeover->engine);
    position = takeover->position;
    endFade();
    if (pausedFlag.load(std::memory_order_acquire)) {
        retire(takeover);
    } else {
        fadingTakeover = takeover;
        fadeDone = 0;
    }
    // Noted after `position` has changed, so that heardPosition makes the jump only when this
    // frame is heard.
    noteCourse(writtenFrames + fillDone, lastAdvancing);
    switchCount.fetch_add(1, std::memory_order_acq_rel);
}

void StreamingPlayback::renderCall(float* out, int frames)
{
    // Live events go to the current engine alone, before it renders, so they can take effect in
    // this piece; an engine that is fading out gets none.
    for (LiveEventQueue* queue : liveQueues) {
        const int count = queue->takeAll(arrived.data());
        for (int i = 0; i < count; i++) {
            const Orvex::LiveEvent& e = arrived[static_cast<size_t>(i)];
            current->queueLiveEvent(e.event.command, e.event.channel, e.event.key, e.event.value, e.frame);
        }
    }
    current->render(out, frames);
    float seen[chainCount];
    current->chainPeaks(frames, seen);
    for (int i = 0; i < chainCount; i++) {
        if (seen[i] < 0.0f)
            continue;
        // takeChainPeaks may reset the peak between the load and the store. The exchange then
        // fails, reloads `was` and joins again, so a peak already taken is not written back.
        float was = peaks[i].load(std::memory_order_relaxed);
        while (!peaks[i].compare_exchange_weak(was, joinedPeak(was, seen[i]), std::memory_order_relaxed))
            ;
    }
    if (!fadingTakeover)
        return;
    // The old engine plays on under the new one for the crossfade, fading out linearly.
    const int m = std::min(frames, crossfadeFrames - fadeDone);
    fadingTakeover->engine->render(fadeFloats.data(), m);
    for (int j = 0; j < m; j++) {
        // The weight runs strictly between 0 and 1: a fade of 3 frames would use 1/4, 1/2 and 3/4.
        const float w = static_cast<float>(fadeDone + j + 1) / static_cast<float>(crossfadeFrames + 1);
        for (int side = 0; side < 2; side++)
            out[2 * j + side] = out[2 * j + side] * w + fadeFloats[2 * static_cast<size_t>(j) + side] * (1.0f - w);
    }
    fadeDone += m;
    if (fadeDone == crossfadeFrames)
        endFade();
}

void StreamingPlayback::endFade()
{
    if (fadingTakeover)
        retire(fadingTakeover);
    fadingTakeover = nullptr;
}

// Passes a takeover to the control thread through the first empty slot, because freeing an engine
// here could hold up the sound.
void StreamingPlayback::retire(Takeover* takeover)
{
    for (std::atomic<Takeover*>& slot : used) {
        Takeover* none = nullptr;
        if (slot.compare_exchange_strong(none, takeover, std::memory_order_acq_rel))
            return;
    }
    // Every slot is still full: kept until the control thread has collected, within the
    // room reserved at construction.
    if (waitingRetirement.size() < waitingRetirement.capacity())
        waitingRetirement.push_back(takeover);
}

void StreamingPlayback::retireWaiting()
{
    while (!waitingRetirement.empty()) {
        const size_t before = waitingRetirement.size();
        Takeover* takeover = waitingRetirement.back();
        // Taken off before retire is called, which leaves room for it to be put back.
        waitingRetirement.pop_back();
        retire(takeover); // back on the list when every slot is still full
        // An unchanged size means that it came back because no slot was free; going on would loop
        // forever.
        if (waitingRetirement.size() == before)
            return;
    }
}

void StreamingPlayback::write(const short* pcm, int frames)
{
    void* first = nullptr;
    void* second = nullptr;
    unsigned firstBytes = 0, secondBytes = 0;
    // A stretch that runs past the buffer's end comes back as two pieces, the second at the
    // buffer's start; otherwise `second` is null.
    checkSound(buffer->lock(writeOffset, frameBytes * static_cast<unsigned>(frames), &first, &firstBytes, &second,
                            &secondBytes, 0),
               "Lock");
    std::memcpy(first, pcm, firstBytes);
    // The offset into `pcm` counts samples, not bytes: after a first piece of 400 bytes the second
    // starts at sample 200.
    if (second)
        std::memcpy(second, pcm + firstBytes / sizeof(short), secondBytes);
    writeOffset = (writeOffset + firstBytes + secondBytes) % bufferBytes;
    checkSound(buffer->unlock(first, firstBytes, second, secondBytes), "Unlock");
    // The sink gets the same samples as the device, counted singly, so two per frame.
    if (sink)
        sink->record(pcm, 2 * frames);
}

} // namespace OrvexTool
