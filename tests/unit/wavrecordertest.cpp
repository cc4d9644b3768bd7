#include "player/wavrecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string temporaryPath(const char* name)
{
    return testing::TempDir() + "wavrecordertest-" + std::to_string(getpid()) + "-" + name;
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

unsigned u32At(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<unsigned>(b[at + 3]) << 24;
}
unsigned u16At(const std::vector<unsigned char>& b, size_t at) { return b[at] | b[at + 1] << 8; }

std::vector<short> ramp(int count, short from = -32767)
{
    std::vector<short> values(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        values[static_cast<size_t>(i)] = static_cast<short>(from + 7 * i);
    return values;
}

TEST(WavRecorder, FileOfHeaderAndEveryRecordedValue)
{
    const std::string path = temporaryPath("full.wav");
    for (int n : {0, 2, 17640, 35280 + 6}) {
        SCOPED_TRACE(n);
        WavRecorder recorder;
        recorder.startRecording();
        std::vector<short> values = ramp(n);
        // Appended in pieces, as region after region of the fills.
        for (int at = 0; at < n; at += 1000)
            recorder.record(values.data() + at, std::min(1000, n - at));
        ASSERT_TRUE(recorder.writeWav(path.c_str()));

        std::vector<unsigned char> file = readFile(path);
        ASSERT_EQ(file.size(), 44u + 2u * static_cast<unsigned>(n));
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(u32At(file, 4), 2u * n + 36);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32At(file, 16), 16u);
        EXPECT_EQ(u16At(file, 20), 1u);
        EXPECT_EQ(u16At(file, 22), 2u);
        EXPECT_EQ(u32At(file, 24), 44100u);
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
    recorder.record(values.data(), 2); // before the start: dropped
    recorder.startRecording();
    recorder.record(values.data() + 2, 2);
    recorder.startRecording(); // while recording: nothing changes
    recorder.record(values.data() + 4, 2);
    ASSERT_TRUE(recorder.writeWav(path.c_str()));
    recorder.record(values.data() + 6, 2); // after the save: dropped
    EXPECT_EQ(readFile(path).size(), 44u + 8u);

    // The second save does nothing: the file is not written again.
    std::remove(path.c_str());
    EXPECT_TRUE(recorder.writeWav(path.c_str()));
    EXPECT_FALSE(exists(path));
}

TEST(WavRecorder, NoRecordingWritesNoFile)
{
    const std::string path = temporaryPath("none.wav");
    WavRecorder recorder;
    EXPECT_TRUE(recorder.writeWav(path.c_str()));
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
    const Case cases[] = {
        {directory, "player: cannot create " + directory + ": Is a directory\n"},
        {"/nonexistent-directory/x.wav", "player: cannot create /nonexistent-directory/x.wav: No such file or directory\n"},
        {"/dev/full", "player: cannot write /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        WavRecorder recorder;
        recorder.startRecording();
        std::vector<short> values = ramp(17640);
        recorder.record(values.data(), 17640);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(recorder.writeWav(c.path.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    rmdir(directory.c_str());
}

TEST(WavRecorder, StopsGrowingAtTheLargestFileAndSaysSo)
{
    EXPECT_EQ(WavRecorder::maximumValues, 2147483628u);
    EXPECT_LE(2 * WavRecorder::maximumValues + 36, 0xFFFFFFFFu);
    EXPECT_GT(2 * (WavRecorder::maximumValues + 2) + 36, 0xFFFFFFFFu);

    const std::string path = temporaryPath("capped.wav");
    WavRecorder recorder(10);
    recorder.startRecording();
    std::vector<short> values = ramp(12);
    recorder.record(values.data(), 6);
    recorder.record(values.data() + 6, 6);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(recorder.writeWav(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "player: " + path + " holds the first 0:00:00 of the track, the most a WAV file can hold\n");
    std::vector<unsigned char> file = readFile(path);
    ASSERT_EQ(file.size(), 44u + 20u);
    EXPECT_EQ(u32At(file, 4), 56u);
    EXPECT_EQ(u32At(file, 40), 20u);
    std::remove(path.c_str());
}

} // namespace
