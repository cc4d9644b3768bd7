/*
 * Exercises a looping sound buffer held in memory, created through a manually advanced device. The
 * device needs its format set before it accepts a buffer; after that, regions are locked and
 * unlocked one lock at a time, and the cursor moves only when a test advances the device after
 * play. Errors come back as negative errno values, and a refused or failed lock is expected to
 * report one too.
 */
#include "doubles/manualdevice.h"
#include "platform/memorysoundbuffer.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Orvex::Platform;

namespace {

// In bytes: 8820 frames of 4 bytes.
constexpr unsigned length = 35280;

WaveFormat pcm16Stereo()
{
    // The derived fields must agree with the others: 2 channels of 16 bits make 4 bytes a frame,
    // and 44100 frames make 176400 bytes a second.
    return WaveFormat{pcmFormatTag, 2, 44100, 176400, 4, 16};
}

// Owns a device and a buffer created on it. The destructor body deletes the buffer before the
// device member is destroyed, so the buffer never outlives its device.
struct Opened {
    ManualDevice device;
    MemorySoundBuffer* buffer = nullptr;
    Opened()
    {
        device.setFormat(pcm16Stereo());
        SoundBuffer* created = nullptr;
        device.createBuffer(pcm16Stereo(), length, &created);
        buffer = static_cast<MemorySoundBuffer*>(created);
    }
    ~Opened() { delete buffer; }
};

TEST(MemorySoundBuffer, LockGivesOneRegionOrTwoWhenTheRangeWraps)
{
    struct Case {
        unsigned offset, bytes, flags;
        int result;
        unsigned firstOffset, firstBytes, secondBytes; // second region starts at 0 when it exists
    };
    // A range past the end continues at offset 0: from 30000, 5280 bytes remain before 35280, so
    // 4720 of the 10000 go to the second region. lockEntireBuffer overrides both offset and size.
    // An offset equal to the length, zero bytes, or more bytes than the buffer holds are refused.
    const Case cases[] = {
        {0, length, 0, 0, 0, length, 0},
        {30000, 10000, 0, 0, 30000, 5280, 4720},
        {35276, 4, 0, 0, 35276, 4, 0},
        {35276, 8, 0, 0, 35276, 4, 4},
        {1, length, 0, 0, 1, length - 1, 1},
        {100, 8, lockEntireBuffer, 0, 0, length, 0},
        {length, 4, 0, -EINVAL, 0, 0, 0},
        {0, 0, 0, -EINVAL, 0, 0, 0},
        {0, length + 4, 0, -EINVAL, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.bytes);
        // A new buffer for each case, so no lock carries over from the one before.
        Opened opened;
        ASSERT_NE(opened.buffer, nullptr);
        void* first;
        void* second;
        unsigned firstBytes, secondBytes;
        ASSERT_EQ(opened.buffer->lock(c.offset, c.bytes, &first, &firstBytes, &second, &secondBytes, c.flags), c.result);
        if (c.result != 0) {
            EXPECT_EQ(first, nullptr);
            EXPECT_EQ(second, nullptr);
            continue;
        }
        EXPECT_EQ(first, opened.buffer->data() + c.firstOffset);
        EXPECT_EQ(firstBytes, c.firstBytes);
        EXPECT_EQ(second, c.secondBytes ? opened.buffer->data() : nullptr);
        EXPECT_EQ(secondBytes, c.secondBytes);
        EXPECT_EQ(opened.buffer->unlock(first, firstBytes, second, secondBytes), 0);
    }
}

TEST(MemorySoundBuffer, LockAndUnlockPairUp)
{
    Opened opened;
    void* first;
    void* second;
    unsigned firstBytes, secondBytes;
    ASSERT_EQ(opened.buffer->lock(0, 16, &first, &firstBytes, &second, &secondBytes, 0), 0);
    // Refused although bytes 16 to 31 do not overlap the held range: one lock may be outstanding,
    // whatever it covers.
    EXPECT_EQ(opened.buffer->lock(16, 16, &first, &firstBytes, &second, &secondBytes, 0), -EINVAL);
    ASSERT_EQ(opened.buffer->lock(0, 16, &first, &firstBytes, &second, &secondBytes, lockEntireBuffer), -EINVAL);
    unsigned char elsewhere[16];
    // An unlock with a foreign pointer fails and leaves the lock held, which the successful unlock
    // after it shows.
    EXPECT_EQ(opened.buffer->unlock(elsewhere, 16, nullptr, 0), -EINVAL);
    // Takes the start address from the buffer because the refused locks above have overwritten
    // first.
    EXPECT_EQ(opened.buffer->unlock(opened.buffer->mutableData(), 16, nullptr, 0), 0);
    EXPECT_EQ(opened.buffer->unlock(opened.buffer->mutableData(), 16, nullptr, 0), -EINVAL);
}

TEST(MemorySoundBuffer, CreatedSilentInTheDevicesFormatOnly)
{
    ManualDevice device;
    // A refused buffer is a failed one: it reports the refusal to every call and gives no region.
    auto expectRefused = [&](const WaveFormat& format, unsigned bytes) {
        SoundBuffer* refused = nullptr;
        EXPECT_EQ(device.createBuffer(format, bytes, &refused), -EINVAL);
        ASSERT_NE(refused, nullptr);
        // Non-null pointers and nonzero counts to start with, so the checks below can tell that
        // lock cleared them. The cursor's 7 must instead survive the failed call.
        void* first = &device;
        void* second = &device;
        unsigned firstBytes = 1, secondBytes = 1, cursor = 7;
        EXPECT_EQ(refused->lock(0, 4, &first, &firstBytes, &second, &secondBytes, 0), -EINVAL);
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(firstBytes, 0u);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(refused->unlock(nullptr, 0, nullptr, 0), -EINVAL);
        EXPECT_EQ(refused->play(), -EINVAL);
        EXPECT_EQ(refused->getCurrentPosition(&cursor), -EINVAL);
        EXPECT_EQ(cursor, 7u);
        delete refused;
    };
    expectRefused(pcm16Stereo(), length); // no format set yet
    ASSERT_EQ(device.setFormat(pcm16Stereo()), 0);
    expectRefused(WaveFormat{pcmFormatTag, 1, 44100, 88200, 2, 16}, length);
    // 35282 bytes leave a remainder of 2 when divided by the 4-byte frame.
    expectRefused(pcm16Stereo(), length + 2); // not whole frames
    SoundBuffer* buffer = nullptr;
    ASSERT_EQ(device.createBuffer(pcm16Stereo(), length, &buffer), 0);
    for (unsigned i = 0; i < length; i++)
        ASSERT_EQ(static_cast<MemorySoundBuffer*>(buffer)->data()[i], 0);
    delete buffer;
}

TEST(MemorySoundBuffer, CursorLoopsAndAFailedDeviceIsReported)
{
    Opened opened;
    // Starts at 1 so that reading 0 proves the call wrote the position.
    unsigned cursor = 1;
    opened.device.advance(400); // not playing yet: nothing moves
    ASSERT_EQ(opened.buffer->getCurrentPosition(&cursor), 0);
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(opened.buffer->play(), 0);
    opened.device.advance(length - 4);
    // 35276 + 12 is 8 bytes past the end, so the cursor wraps to 8.
    opened.device.advance(12);
    ASSERT_EQ(opened.buffer->getCurrentPosition(&cursor), 0);
    EXPECT_EQ(cursor, 8u);
    // Three whole turns bring the cursor back to the same place.
    opened.device.advance(3 * length);
    opened.buffer->getCurrentPosition(&cursor);
    EXPECT_EQ(cursor, 8u);

    // From here on the buffer's calls return the device's own error code, even for a position
    // query or a lock that would otherwise succeed.
    opened.device.fail(-EIO);
    EXPECT_EQ(opened.buffer->getCurrentPosition(&cursor), -EIO);
    void* first;
    void* second;
    unsigned firstBytes, secondBytes;
    EXPECT_EQ(opened.buffer->lock(0, 4, &first, &firstBytes, &second, &secondBytes, 0), -EIO);
}

} // namespace
