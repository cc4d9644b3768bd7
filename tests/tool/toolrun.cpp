/*
 * Runs the tool as a separate process in a fresh temporary directory and hands its status, output
 * and files back to the tests. SetUp makes the directory, every path is taken relative to it, and
 * TearDown deletes it with all it holds. The free functions decode the WAV files and drive the
 * engine directly, so a test can compare the tool's samples with the engine's own.
 */
#include "toolrun.h"

#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "blockfixtures.h"
#include "embedded/embeddedtrack.h"
#include "liborvex/track/track.h"

namespace OrvexTool {

void ToolCommand::SetUp()
{
    std::string pattern = ::testing::TempDir() + "orvextool.XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable copy with its terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name.data();
}

void ToolCommand::TearDown() { std::system(("rm -rf '" + dir + "'").c_str()); }

RunResult ToolCommand::run(const std::string& arguments, const std::string& input) const
{
    std::string command = std::string("cd '") + dir + "' && " + ORVEX_TOOL + " " + arguments +
                          " >stdout.txt 2>stderr.txt <'" + input + "'";
    int status = std::system(command.c_str());
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(path("stdout.txt")),
                     readText(path("stderr.txt"))};
    // The captures are deleted once read, so that files() shows only what the test and the tool
    // made.
    std::remove(path("stdout.txt").c_str());
    std::remove(path("stderr.txt").c_str());
    return result;
}

void ToolCommand::write(const std::string& name, const std::vector<unsigned char>& bytes) const
{
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ToolCommand::writeText(const std::string& name, const std::string& text) const
{
    std::ofstream(path(name), std::ios::binary) << text;
}

std::vector<std::string> ToolCommand::files() const
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // Names that start with a dot are skipped, which drops "." and ".." but also any hidden
        // file.
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void ToolCommand::expectRejected(const RunResult& result, int status, const std::string& prefix,
                                 const std::string& reason, const std::vector<std::string>& filesBefore) const
{
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.err.compare(0, prefix.size(), prefix), 0) << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    // Only status 1 promises a single line; usage errors print the usage text too.
    if (status == 1) {
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(files(), filesBefore);
}

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::string text = readText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

uint32_t u32At(const std::vector<unsigned char>& bytes, size_t at)
{
    // The top byte is widened to unsigned first, since shifting an int of 128 or more by 24 would
    // reach the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<unsigned char> embeddedBytes()
{
    return std::vector<unsigned char>(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
}

// What the engine renders for a block, in calls of blockFrames.
std::vector<float> engineRender(const std::vector<unsigned char>& block, int64_t frames, int blockFrames)
{
    auto synth = std::make_unique<Orvex::Synth>();
    Orvex::Track track(block.data(), block.size(), *synth);
    // Two floats a frame; the last call is cut to what is left, as 317 of 132317 frames in blocks
    // of 1000.
    std::vector<float> out(2 * frames);
    for (int64_t done = 0; done < frames; done += blockFrames)
        synth->render(out.data() + 2 * done, static_cast<int>(std::min<int64_t>(blockFrames, frames - done)));
    return out;
}

std::vector<float> floatData(const std::vector<unsigned char>& wav)
{
    const size_t header = 58;
    // The file must hold at least its header, or the unsigned subtraction wraps.
    std::vector<float> values((wav.size() - header) / 4);
    if (!values.empty()) // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(values.data(), wav.data() + header, values.size() * 4);
    return values;
}

std::vector<int16_t> pcmData(const std::vector<unsigned char>& wav)
{
    std::vector<int16_t> values((wav.size() - 44) / 2);
    if (!values.empty())
        std::memcpy(values.data(), wav.data() + 44, values.size() * 2);
    return values;
}

} // namespace OrvexTool
