// Where the tool's output lands when the name is not a plain new file: a symlink's target is
// replaced whole and the link stays, the input itself is never the output, a write past the
// file size limit fails in one line, and a replaced file keeps its permission bits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "blockfixtures.h"
#include "toolrun.h"

using namespace OrvexTool;

namespace {

// A track whose only voice fails as it starts, a second in: its render fails after the
// header and a second of samples have been written.
const char* const failsAfterASecond = "patch 0\n  route Envelope1 -> Amplitude 1 depthSource 4\nend\n"
                                      "chain 0\n  mix out <- c\n  channel c\nend\nevents\n  44100 0 on C4 100\nend\n";

bool isLink(const std::string& path)
{
    struct stat entry;
    return lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

mode_t permissions(const std::string& path)
{
    struct stat entry;
    return stat(path.c_str(), &entry) == 0 ? entry.st_mode & 07777 : 0;
}

} // namespace

// A chain of links, relative ones read from their own directory: a failed render leaves the
// target as it was, a good one replaces it with the whole WAV, and the links stay links.
TEST_F(ToolCommand, ASymlinkedOutputHasItsTargetReplacedWholeAndStaysALink)
{
    writeText("fails.orvex", failsAfterASecond);
    ASSERT_EQ(run("compile fails.orvex -o fails.track").status, 0);
    ASSERT_EQ(run("render --frames 300 -o plain.wav").status, 0);
    const std::string expected = readText(path("plain.wav"));
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    writeText("target.wav", "previous");
    ASSERT_EQ(chmod(path("target.wav").c_str(), 0640), 0);
    ASSERT_EQ(symlink("../target.wav", path("sub/near.wav").c_str()), 0);
    ASSERT_EQ(symlink("sub/near.wav", path("link.wav").c_str()), 0);
    const std::vector<std::string> before = files();

    expectRejected(run("render fails.track -o link.wav"), 1, "orvex: fails.track: ", "voice.cpp:880", before);
    EXPECT_EQ(readText(path("target.wav")), "previous");

    RunResult good = run("render --frames 300 -o link.wav");
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(readText(path("target.wav")), expected);
    EXPECT_TRUE(isLink(path("link.wav")));
    EXPECT_TRUE(isLink(path("sub/near.wav")));
    EXPECT_EQ(permissions(path("target.wav")), 0640u);
    EXPECT_EQ(files(), before);
}

// The same file under any name is refused before anything is written: the path itself, a
// symlink, a hard link, standard input.
TEST_F(ToolCommand, AnOutputThatIsTheInputIsRefused)
{
    const std::string source = readText(sourcePath("tests/fixtures/minimal.orvex"));
    writeText("song.orvex", source);
    ASSERT_EQ(symlink("song.orvex", path("alias.orvex").c_str()), 0);
    ASSERT_EQ(link(path("song.orvex").c_str(), path("hard.orvex").c_str()), 0);
    const std::vector<std::string> before = files();
    struct Case {
        const char* command;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"compile song.orvex -o song.orvex", "/dev/null", "song.orvex"},
        {"render song.orvex -o song.orvex --frames 10", "/dev/null", "song.orvex"},
        {"compile alias.orvex -o song.orvex", "/dev/null", "song.orvex"},
        {"render song.orvex -o alias.orvex --frames 10", "/dev/null", "alias.orvex"},
        {"compile song.orvex -o hard.orvex", "/dev/null", "hard.orvex"},
        {"compile - -o song.orvex", "song.orvex", "song.orvex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        expectRejected(run(c.command, c.input), 1, std::string("orvex: ") + c.output + ": ",
                       "is the input file itself", before);
        EXPECT_EQ(readText(path("song.orvex")), source);
        EXPECT_TRUE(isLink(path("alias.orvex")));
    }
    // Another file of the same content is no reason to refuse.
    writeText("copy.orvex", source);
    EXPECT_EQ(run("compile song.orvex -o copy.orvex").status, 0);
}

// Under a file size limit the render fails in one line (the limit's signal does not end the
// tool), the temporary file goes, and an earlier file of that name stays as it was, with
// its mode. The render over two threads is still finishing a call when the write fails.
TEST_F(ToolCommand, AWriteBeyondTheFileSizeLimitFailsInOneLineAndLeavesNoTemporaryFile)
{
    writeText("out.wav", "previous");
    ASSERT_EQ(chmod(path("out.wav").c_str(), 0600), 0);
    const std::vector<std::string> before = files();
    const std::string effects = sourcePath("tests/fixtures/alleffects.orvex");
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        std::string command = "cd '" + dir + "' && ulimit -f 64 && " + ORVEX_TOOL + " render '" + effects +
                              "' --threads " + threads + " --block 441 -o out.wav 2>stderr.txt";
        int status = std::system(("bash -c \"" + command + "\"").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(readText(path("stderr.txt")), "orvex: out.wav: File too large\n");
        std::remove(path("stderr.txt").c_str());
        EXPECT_EQ(files(), before);
        EXPECT_EQ(readText(path("out.wav")), "previous");
    }
    // A render that fits replaces the file and keeps its mode.
    ASSERT_EQ(run("render --frames 100 -o out.wav").status, 0);
    EXPECT_EQ(permissions(path("out.wav")), 0600u);
    EXPECT_EQ(readText(path("out.wav")).size(), 44u + 400u);
}
