// orvex play builds a new Player at every return of a loop and for every new version of a
// watched source, while the old one's streaming thread may still be recording into the
// level meter. A few seconds of both at once, the source replaced every 50 ms, on the silent
// device; in the sanitizer build a use of anything after its scope fails the run. The piece
// itself is the source: its streaming thread is busy rendering much of the time, so a
// restart often catches it in the middle of a fill.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "blockfixtures.h"
#include "toolrun.h"

using namespace OrvexTool;

TEST_F(ToolCommand, PlayRestartsAtLoopsAndReloadsAndEndsCleanly)
{
    const std::string source = readText(sourcePath("tracks/larkspill.orvex"));
    writeText("song.orvex", source);
    writeText("a.orvex", source + "# version a\n");
    writeText("b.orvex", source + "# version b, a little longer\n");
    // No sound server at that address: the tool plays on the silent device.
    writeText(".asoundrc", "pcm.!default { type pulse server \"unix:" + dir + "/none\" }\n"
                           "ctl.!default { type pulse server \"unix:" + dir + "/none\" }\n");
    const std::string script = "cd '" + dir + "' || exit 9; export HOME='" + dir + "'; " + ORVEX_TOOL +
                               " play --watch --loop 0 3 song.orvex 2>stderr.txt </dev/null & pid=$!; "
                               "for i in $(seq 30); do cp a.orvex new.orvex; mv new.orvex song.orvex; sleep 0.05; "
                               "cp b.orvex new.orvex; mv new.orvex song.orvex; sleep 0.05; done; "
                               "kill -TERM $pid; wait $pid";
    int status = std::system(script.c_str());
    const std::string err = readText(path("stderr.txt"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_NE(err.find("song.orvex: new version, playing on from"), std::string::npos) << err;
}
