#pragma once
// The orvex tool as a user runs it, for the tests: a temporary directory to run it in, its
// status and output, and the sample data of the WAV files it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace OrvexTool {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

class ToolCommand : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Runs the tool with `arguments` (words of a shell command line) in the directory, with
    // standard input from `input` (relative to the directory) and stdout and stderr kept.
    RunResult run(const std::string& arguments, const std::string& input = "/dev/null") const;
    void write(const std::string& name, const std::vector<unsigned char>& bytes) const;
    void writeText(const std::string& name, const std::string& text) const;
    std::vector<std::string> files() const;
    // One line on stderr, "orvex: <name>: ...", the status, and no file left behind.
    void expectRejected(const RunResult& result, int status, const std::string& prefix, const std::string& reason,
                        const std::vector<std::string>& filesBefore) const;

    std::string dir;
};

std::vector<unsigned char> fileBytes(const std::string& path);
uint32_t u32At(const std::vector<unsigned char>& bytes, size_t at);
std::vector<unsigned char> embeddedBytes();
// What the engine renders for a block, in calls of blockFrames.
std::vector<float> engineRender(const std::vector<unsigned char>& block, int64_t frames, int blockFrames);
// The samples of a float WAV and of a 16-bit WAV as the tool writes them.
std::vector<float> floatData(const std::vector<unsigned char>& wav);
std::vector<int16_t> pcmData(const std::vector<unsigned char>& wav);

} // namespace OrvexTool
