/*
 * Feeds known sample values to a recorder and checks, byte by byte, the WAV file it leaves. A test
 * usually calls startRecording, passes values from ramp to record, saves through writeWav, then
 * reads the file back and compares sizes and header fields at fixed offsets. Other tests pin down
 * what happens outside that order, during a concurrent append, when a file cannot be created or
 * filled, and at the size cap. One test changes a limit and a signal disposition of the whole
 * process, so it has to put both back.
 */
#include "player/wavrecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string temporaryPath(const char* name)
{
    // The process id keeps test processes running at the same time out of each other's files.
    return testing::TempDir() + "wavrecordertest-" + std::to_string(getpid()) + "-" + name;
}

std::vector<unsigned char> readFile(const std::string& path)
{
    // A path that cannot be opened gives an empty vector, just as an empty file does, so tests
    // that expect no file ask exists() instead.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

unsigned u32At(const std::vector<unsigned char>& b, size_t at)
{
    // Little-endian, with no bounds check: callers assert the file's size first. The top byte is
    // cast because a byte of 0x80 or more shifted by 24 would not fit a signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<unsigned>(b[at + 3]) << 24;
}
unsigned u16At(const std::vector<unsigned char>& b, size_t at) { return b[at] | b[at + 1] << 8; }

std::vector<short> ramp(int count, short from = -32767)
{
    std::vector<short> values(static_cast<size_t>(count));
    // The values wrap through the 16-bit range: from -32767, index 9362 gives 32767 and index 9363
    // gives -32762. As 7 is odd, no value repeats within 65536 entries, so a lost or misplaced
    // piece shows up in a comparison.
    for (int i = 0; i < count; i++)
        values[static_cast<size_t>(i)] = static_cast<short>(from + 7 * i);
    return values;
}

// Saves the recording; gives the line it reports, empty when there is none.
std::string save(WavRecorder& recorder, const std::string& path, bool expectSaved = true)
{
    std::string note;
    // A mismatch does not end the test, so the note still reaches the caller for its own check.
    EXPECT_EQ(recorder.writeWav(path.c_str(), note), expectSaved) << note;
    return note;
}

TEST(WavRecorder, FileOfHeaderAndEveryRecordedValue)
{
    const std::string path = temporaryPath("full.wav");
    // No samples, a single frame, and lengths that end in a partial piece: 35286 values go in as
    // 35 pieces of 1000 and one of 286.
    for (int n : {0, 2, 17640, 35280 + 6}) {
        SCOPED_TRACE(n);
        WavRecorder recorder;
        recorder.startRecording();
        std::vector<short> values = ramp(n);
        // Appended in pieces, as region after region of the fills.
        for (int at = 0; at < n; at += 1000)
            recorder.record(values.data() + at, nullptr, std::min(1000, n - at));
        ASSERT_EQ(save(recorder, path), "");

        std::vector<unsigned char> file = readFile(path);
        // Fatal on a mismatch, because the reads below index into the file unchecked.
        ASSERT_EQ(file.size(), 44u + 2u * static_cast<unsigned>(n));
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus 2 bytes per value.
        EXPECT_EQ(u32At(file, 4), 2u * n + 36);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32At(file, 16), 16u);
        EXPECT_EQ(u16At(file, 20), 1u);
        EXPECT_EQ(u16At(file, 22), 2u);
        EXPECT_EQ(u32At(file, 24), 44100u);
        // Bytes per second: 44100 frames of 2 channels of 2 bytes.
        EXPECT_EQ(u32At(file, 28), 176400u);
        EXPECT_EQ(u16At(file, 32), 4u);
        EXPECT_EQ(u16At(file, 34), 16u);
        EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
        EXPECT_EQ(u32At(file, 40), 2u * n);
        std::vector<short> data(static_cast<size_t>(n));
        for (size_t i = 0; i < data.size(); i++)
            data[i] = static_cast<short>(u16At(file, 44 + 2 * i));
        EXPECT_EQ(data, values);
    }
    std::remove(path.c_str());
}

TEST(WavRecorder, OnlyValuesWhileRecordingAndOneSave)
{
    const std::string path = temporaryPath("once.wav");
    WavRecorder recorder;
    std::vector<short> values = ramp(8);
    recorder.record(values.data(), nullptr, 2); // before the start: dropped
    recorder.startRecording();
    recorder.record(values.data() + 2, nullptr, 2);
    recorder.startRecording(); // while recording: nothing changes
    recorder.record(values.data() + 4, nullptr, 2);
    ASSERT_EQ(save(recorder, path), "");
    recorder.record(values.data() + 6, nullptr, 2); // after the save: dropped
    // Four values, 2 to 5, make 8 bytes. Had the second start cleared the recording, only 4 bytes
    // would follow the header.
    EXPECT_EQ(readFile(path).size(), 44u + 8u);

    // The second save does nothing: the file is not written again.
    std::remove(path.c_str());
    // A save with nothing left to write still counts as a success, with no note.
    EXPECT_EQ(save(recorder, path), "");
    EXPECT_FALSE(exists(path));
}

// The save ends the recording while another thread keeps appending, as the streaming thread
// does: the file holds whole appends from the start, and nothing is appended after it.
TEST(WavRecorder, SavesWhileAnotherThreadAppends)
{
    const std::string path = temporaryPath("concurrent.wav");
    WavRecorder recorder;
    recorder.startRecording();
    std::atomic<bool> appending{true};
    std::atomic<int> appends{0};
    std::vector<short> values = ramp(882);
    std::thread streaming([&] {
        while (appending) {
            recorder.record(values.data(), nullptr, static_cast<int>(values.size()));
            appends++;
        }
    });
    // The counter rises after record returns, so ten complete appends precede the save and set the
    // lower bound on the file's size below.
    while (appends < 10)
        std::this_thread::yield();
    EXPECT_EQ(save(recorder, path), "");
    // Cleared only after the save, so that the thread keeps appending throughout it.
    appending = false;
    streaming.join();
    std::vector<unsigned char> file = readFile(path);
    ASSERT_GE(file.size(), 44u + 10u * 2 * values.size());
    // An append is 882 values, 1764 bytes; a save that cut one in two would leave a remainder.
    EXPECT_EQ((file.size() - 44) % (2 * values.size()), 0u);
    EXPECT_EQ(u32At(file, 40), file.size() - 44);
    std::remove(path.c_str());
}

TEST(WavRecorder, NoRecordingWritesNoFile)
{
    const std::string path = temporaryPath("none.wav");
    WavRecorder recorder;
    EXPECT_EQ(save(recorder, path), "");
    EXPECT_FALSE(exists(path));
}

TEST(WavRecorder, AFileThatCannotBeWrittenIsReported)
{
    const std::string directory = temporaryPath("directory.wav");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    // The first two paths fail on opening, the third opens and fails on writing, hence "create"
    // against "write" in the messages.
    const Case cases[] = {
        {directory, "cannot create " + directory + ": Is a directory"},
        {"/nonexistent-directory/x.wav", "cannot create /nonexistent-directory/x.wav: No such file or directory"},
        {"/dev/full", "cannot write /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        WavRecorder recorder;
        recorder.startRecording();
        std::vector<short> values = ramp(17640);
        recorder.record(values.data(), nullptr, 17640);
        EXPECT_EQ(save(recorder, c.path, false), c.message);
    }
    rmdir(directory.c_str());
}

// A full disk, stood in for by a limit on the size of the files this process writes: the
// file keeps the whole frames that fit, its header tells just those, and the report says so.
TEST(WavRecorder, AFileCutShortHoldsAHeaderThatTellsWhatItHolds)
{
    const std::string path = temporaryPath("full.wav");
    struct Case {
        rlim_t room;
        size_t fileBytes;
        std::string told;
    };
    // A frame is 4 bytes. The first limit fits 44100 frames and 3 stray bytes, which must go; the
    // second fits the header and half a frame, leaving the header alone; the third cannot fit the
    // header, so the file ends up empty.
    const Case cases[] = {
        {44 + 4 * 44100 + 3, 44 + 4 * 44100, "; it holds the first 0:00:01 of the 0:00:02 recorded"},
        {44 + 2, 44, "; nothing of the recording was saved"},
        {20, 0, "; nothing of the recording was saved"},
    };
    std::vector<short> values = ramp(4 * 44100 + 5);
    struct rlimit unlimited;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
    for (const Case& c : cases) {
        WavRecorder recorder;
        recorder.startRecording();
        // One value less than the ramp makes the count even: 176404 values are 88202 whole frames,
        // just over 2 seconds.
        recorder.record(values.data(), nullptr, static_cast<int>(values.size() - 1));
        struct rlimit limited = unlimited;
        // Only the soft limit drops; the hard one stays, so the process may raise it again.
        limited.rlim_cur = c.room;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::string note;
        // Called directly rather than through save(), so that the limit is lifted before an
        // expectation can print: it would apply to a log file too.
        bool saved = recorder.writeWav(path.c_str(), note);
        setrlimit(RLIMIT_FSIZE, &unlimited);
        EXPECT_FALSE(saved);
        EXPECT_EQ(note, "cannot write " + path + ": File too large" + c.told);
        std::vector<unsigned char> file = readFile(path);
        ASSERT_EQ(file.size(), c.fileBytes) << c.room;
        if (c.fileBytes > 0) {
            EXPECT_EQ(u32At(file, 4), c.fileBytes - 8);
            EXPECT_EQ(u32At(file, 40), c.fileBytes - 44);
        }
        if (c.fileBytes > 44) {
            // The last value kept: 176400 bytes are 88200 values, so index 88199.
            EXPECT_EQ(static_cast<short>(u16At(file, c.fileBytes - 2)), values[(c.fileBytes - 44) / 2 - 1]);
        }
    }
    std::signal(SIGXFSZ, previous);
    std::remove(path.c_str());
}

TEST(WavRecorder, StopsGrowingAtTheLargestFileAndSaysSo)
{
    // The whole file, header included, within the 32-bit sizes.
    EXPECT_EQ(WavRecorder::maximumValues, 2147483624u);
    EXPECT_LE(44 + 2 * WavRecorder::maximumValues, 0xFFFFFFFFu);
    // One more frame gives exactly 4294967296, which needs arithmetic wider than 32 bits; in 32 it
    // would wrap to 0.
    EXPECT_GT(44 + 2 * (WavRecorder::maximumValues + 2), 0xFFFFFFFFu);

    const std::string path = temporaryPath("capped.wav");
    // A cap of 10 values makes the limit testable: the second append of 6 is cut to 4, giving 20
    // bytes of data.
    WavRecorder recorder(10);
    recorder.startRecording();
    std::vector<short> values = ramp(12);
    recorder.record(values.data(), nullptr, 6);
    recorder.record(values.data() + 6, nullptr, 6);
    // Reaching the cap is still a successful save; the note only informs. Five frames round down
    // to 0:00:00.
    EXPECT_EQ(save(recorder, path),
              path + " holds the first 0:00:00 of the track, the most a WAV file can hold");
    std::vector<unsigned char> file = readFile(path);
    ASSERT_EQ(file.size(), 44u + 20u);
    EXPECT_EQ(u32At(file, 4), 56u);
    EXPECT_EQ(u32At(file, 40), 20u);
    std::remove(path.c_str());
}

} // namespace
