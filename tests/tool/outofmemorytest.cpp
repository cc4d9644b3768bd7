// The tool under a tight address-space limit (ulimit -v), from the least it starts with up:
// every command either succeeds or says in one line which file it could not get the memory
// for, and what for.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "blockfixtures.h"
#include "toolrun.h"

using namespace OrvexTool;

namespace {

// The tool's status under a limit of `kilobytes`, its stderr in stderr.txt.
int runLimited(const std::string& dir, int kilobytes, const std::string& arguments)
{
    std::string command = "cd '" + dir + "' && ulimit -v " + std::to_string(kilobytes) + " && " + ORVEX_TOOL + " " +
                          arguments + " >/dev/null 2>stderr.txt </dev/null";
    int status = std::system(("bash -c \"" + command + "\"").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(ToolCommand, RunningOutOfMemoryNamesTheFileAndTheTask)
{
    constexpr int highest = 200000; // kilobytes: enough for every command here
    constexpr int stepKilobytes = 5000;
    if (runLimited(dir, highest, "--version") != 0)
        GTEST_SKIP() << "the tool does not start under a memory limit (a sanitizer's build)";
    int lowest = highest;
    while (lowest > stepKilobytes && runLimited(dir, lowest - stepKilobytes, "--version") == 0)
        lowest -= stepKilobytes;

    writeText("song.orvex", readText(sourcePath("tests/fixtures/alleffects.orvex")));
    ASSERT_EQ(run("compile song.orvex -o song.track").status, 0);
    const std::pair<const char*, const char*> commands[] = {
        {"compile song.orvex -o out.track", "song.orvex"},
        {"render song.orvex -o out.wav --frames 1000 --threads 2", "song.orvex"},
        {"render song.track -o out.wav --frames 1000 --mini", "song.track"},
        {"info song.orvex", "song.orvex"},
        {"dump song.track", "song.track"},
        {"render -o out.wav --frames 100", "embedded track"},
    };
    for (const auto& command : commands) {
        int failures = 0;
        for (int limit = lowest; limit <= highest; limit += stepKilobytes) {
            SCOPED_TRACE(std::string(command.first) + " under " + std::to_string(limit) + " kB");
            int status = runLimited(dir, limit, command.first);
            std::string err = readText(path("stderr.txt"));
            if (status == 0) {
                EXPECT_EQ(err, "");
                continue;
            }
            ++failures;
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err.rfind(std::string("orvex: ") + command.second + ": not enough memory to ", 0), 0u) << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        }
        EXPECT_GT(failures, 0) << command.first << ": no limit tried was too tight";
    }
}
