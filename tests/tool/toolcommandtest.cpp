// The orvex tool as a user runs it: renders, their WAV files and sample values, the
// round trip through its own commands, and every kind of bad input.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "blockfixtures.h"
#include "toolrun.h"
#include "embedded/embeddedtrack.h"
#include "liborvex/track/track.h"
#include "format/trackblock.h"

using namespace OrvexTool;

// Without a length option the render runs to the time of the last event plus four seconds, so the
// expected frame count is derived from the embedded block itself and follows the track when it
// changes. The header is compared byte by byte except for its two size fields, which are checked
// against that frame count.
TEST_F(ToolCommand, RenderOfTheEmbeddedTrackHasTheDefaultLengthAndTheRecordingsHeader)
{
    RunResult result = run("render -o out.wav");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, ""); // no progress when stderr is not a terminal
    std::vector<unsigned char> wav = fileBytes(path("out.wav"));
    TrackBlock block = readBlock(Orvex::embeddedTrack, Orvex::embeddedTrackLength());
    int64_t frames = playedEventTimes(block).back() + 4 * 44100;
    // A frame is two 16-bit samples, so four bytes, after a 44-byte header: one second of sound
    // would give 44 + 176400 = 176444 bytes.
    ASSERT_EQ(wav.size(), 44 + 4 * static_cast<size_t>(frames));
    // The fields are little-endian: format tag 1, 2 channels, 0xAC44 = 44100 frames a second,
    // 0x2B110 = 176400 bytes a second, 4 bytes a frame, 16 bits a sample. The table has 40 entries
    // and so stops just before the data size at offset 40.
    const unsigned char header[] = {'R',  'I',  'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                                    't',  ' ',  16,  0,   0, 0, 1,  0, 2,   0,   0x44, 0xAC, 0,   0,
                                    0x10, 0xB1, 2,   0,   4, 0, 16, 0, 'd', 'a', 't',  'a'};
    // Bytes 4 to 7 hold the RIFF size, which depends on the track's length; their zeros in the
    // table only keep the later offsets right and are not compared.
    for (size_t i = 0; i < sizeof header; ++i)
        if (i < 4 || i >= 8) {
            EXPECT_EQ(wav[i], header[i]) << i;
        }
    // The RIFF size does not count its own eight-byte chunk header, so it is the data plus 44 - 8
    // = 36.
    EXPECT_EQ(u32At(wav, 4), 4 * frames + 36);
    EXPECT_EQ(u32At(wav, 40), 4 * frames);
    // run has already removed its captured stdout and stderr, so a second name here would be
    // something the tool left behind.
    EXPECT_EQ(files(), std::vector<std::string>{"out.wav"});
}

// Renders the same stretch twice, as float and as 16 bits, and compares both with engineRender
// called with the same block size. The float file must match bit for bit; the 16-bit file must
// match the engine's floats after clamping and truncation.
TEST_F(ToolCommand, Float32RenderIsTheEnginesOutputAndSixteenBitsIsItsConversion)
{
    // 132317 frames are not a multiple of the block size of 1000, so the last of the 133 engine
    // calls is a short one of 317 frames.
    const int64_t frames = 3 * 44100 + 17;
    ASSERT_EQ(run("render -o f.wav --format f32 --frames " + std::to_string(frames) + " --block 1000").status, 0);
    ASSERT_EQ(run("render -o s.wav --frames " + std::to_string(frames) + " --block 1000").status, 0);
    std::vector<unsigned char> f = fileBytes(path("f.wav"));
    // The float header is 58 bytes: 12 for RIFF and WAVE, 26 for an 18-byte format chunk with its
    // head, 12 for the fact chunk and 8 for the head of the data. A frame is two floats, eight
    // bytes.
    ASSERT_EQ(f.size(), 58 + 8 * static_cast<size_t>(frames));
    EXPECT_EQ(f[20] | f[21] << 8, 3); // IEEE float
    // 44100 frames of eight bytes give 352800 bytes a second.
    EXPECT_EQ(u32At(f, 28), 352800u);
    EXPECT_EQ(u32At(f, 46), static_cast<uint32_t>(frames)); // fact chunk: frames
    std::vector<float> engine = engineRender(embeddedBytes(), frames, 1000);
    std::vector<float> rendered = floatData(f);
    ASSERT_EQ(rendered.size(), engine.size());
    // memcmp compares bit patterns, so even a zero of the other sign, which == would accept, fails
    // here.
    EXPECT_EQ(std::memcmp(rendered.data(), engine.data(), 4 * engine.size()), 0);
    std::vector<int16_t> pcm = pcmData(fileBytes(path("s.wav")));
    ASSERT_EQ(pcm.size(), engine.size());
    size_t nonZero = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        float x = std::fmax(-1.0f, std::fmin(1.0f, engine[i]));
        // Truncation goes toward zero on both sides: 0.5 gives 16383.5 and is stored as 16383, and
        // -0.5 as -16383.
        ASSERT_EQ(pcm[i], static_cast<int16_t>(std::trunc(x * 32767.0f))) << i;
        nonZero += pcm[i] != 0;
    }
    // A silent engine would satisfy every comparison above, so more than a quarter of the samples
    // must be other than zero.
    EXPECT_GT(nonZero, pcm.size() / 4);
}

// Renders a track that exceeds full scale in both variants and both formats, and uses the float
// file as the reference for the 16-bit one. The scale factor is 32767 on both sides, so -32768
// never appears.
TEST_F(ToolCommand, LoudTrackClipsAtPlusMinus32767)
{
    ASSERT_EQ(run("compile " + sourcePath("tests/fixtures/loud.orvex") + " -o loud.track").status, 0);
    for (const char* variant : {"", " --mini"}) {
        SCOPED_TRACE(variant);
        ASSERT_EQ(run(std::string("render loud.track -o s.wav") + variant).status, 0);
        ASSERT_EQ(run(std::string("render loud.track -o f.wav --format f32") + variant).status, 0);
        std::vector<int16_t> pcm = pcmData(fileBytes(path("s.wav")));
        std::vector<float> values = floatData(fileBytes(path("f.wav")));
        ASSERT_EQ(pcm.size(), values.size());
        int16_t lowest = 0, highest = 0;
        float lowestFloat = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            lowest = std::min(lowest, pcm[i]);
            highest = std::max(highest, pcm[i]);
            lowestFloat = std::min(lowestFloat, values[i]);
            float x = std::fmax(-1.0f, std::fmin(1.0f, values[i]));
            // An empty variant string starts with its terminator and selects truncation; " --mini"
            // selects nearbyint, which rounds to the nearest whole number and, in the default
            // rounding mode, takes ties to the even one. A sample of 0.5 is therefore 16383
            // without --mini and 16384 with it.
            int16_t expected = static_cast<int16_t>(*variant ? std::nearbyint(x * 32767.0f) : std::trunc(x * 32767.0f));
            ASSERT_EQ(pcm[i], expected) << i << " " << values[i];
        }
        // A float below -1 proves that the clamp had work to do; without it the two limits below
        // could be met by a track that merely touches full scale.
        EXPECT_LT(lowestFloat, -1.0f);
        EXPECT_EQ(lowest, -32767);
        EXPECT_EQ(highest, 32767);
    }
}

// Sends the embedded block through dump and compile as separate processes and expects the same
// bytes back. It also ties the embedded array to the file named by ORVEX_EMBEDDED_TRACK_FILE, and
// checks that info without a file name describes the embedded track.
TEST_F(ToolCommand, DumpThenCompileGivesBackTheEmbeddedBlock)
{
    write("embedded.track", embeddedBytes());
    RunResult dumped = run("dump embedded.track");
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before compile opens it.
    std::ofstream(path("again.orvex")) << dumped.out;
    RunResult compiled = run("compile again.orvex -o again.track");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(fileBytes(path("again.track")), embeddedBytes());
    EXPECT_EQ(fileBytes(ORVEX_EMBEDDED_TRACK_FILE), embeddedBytes());
    RunResult info = run("info");
    ASSERT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("events: "), std::string::npos);
    EXPECT_NE(info.out.find("size: " + std::to_string(Orvex::embeddedTrackLength()) + " bytes"), std::string::npos);
}

// Damages a good block in one place per case and expects render, dump and info to refuse it alike:
// status 1, one line naming the file and the reason, and no output file. Files that are empty, cut
// short, missing or a directory follow the same rule.
TEST_F(ToolCommand, RejectedTracksGiveOneLineStatusOneAndNoOutput)
{
    struct Case {
        const char* what;
        std::function<void(TrackBlock&)> change; // applied to smallBlock
        const char* reason;
    };
    // The first two cases have no change function because they alter single bytes of the written
    // block. The others change the TrackBlock before writeBlock, so the block is well formed apart
    // from the one value under test.
    const Case cases[] = {
        {"patch list count", nullptr, "patchmodulations size"},
        {"patch size", nullptr, "neither a track block nor a track source"},
        {"first controller", [](TrackBlock& b) { b.chains[0].nodes[0].firstControllerIndex = 129; },
         "firstControllerIndex >= 0 && firstControllerIndex <= 128"},
        {"input index", [](TrackBlock& b) { b.chains[0].nodes[0].inputs[0] = 2; }, "Illegal child index. Strange!"},
        {"channel input", [](TrackBlock& b) { b.chains[0].nodes[1].inputs = {0}; },
         "Cannot add one more item to fixedsizelist. The list is full!"},
        {"second input",
         [](TrackBlock& b) {
             b.chains[0].nodes[0].inputs = {1, 1};
         },
         "The list is full!"},
        {"nodes", [](TrackBlock& b) { b.chains[16].nodes.resize(65, b.chains[16].nodes[1]); }, "The list is full!"},
        {"entries", [](TrackBlock& b) { b.patches[0].modulations[3].resize(129); }, "The list is full!"},
        {"type", [](TrackBlock& b) { b.chains[0].nodes[1].type = 3; }, "type code 3"},
        {"channel index", [](TrackBlock& b) { b.chains[0].nodes[1].channelIndex = 22; }, "channel 22"},
        {"node 0", [](TrackBlock& b) { std::swap(b.chains[0].nodes[0], b.chains[0].nodes[1]); }, "mix node"},
        {"event step", [](TrackBlock& b) { b.events[1].delta = -1; }, "has the negative delta -1"},
    };
    // Written once from an unchanged smallBlock, this serves both the byte-level cases and the
    // truncated file further down.
    const std::vector<unsigned char> good = writeBlock(smallBlock());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes;
        if (c.change) {
            TrackBlock block = smallBlock();
            c.change(block);
            bytes = writeBlock(block);
        } else {
            bytes = good;
            // Byte 4 follows the four-byte channel mask and belongs to the patch size; the list
            // count lies after the two size bytes and the 228-byte record, at 4 + 2 + 228 = 234. A
            // change to the layout of the block must move both offsets.
            if (std::string(c.what) == "patch size")
                bytes[4] = 227;
            else
                bytes[4 + 2 + 228] = 20;
        }
        // Each case overwrites the same file, so bad.track is the only name expected in the
        // directory however many cases have run.
        write("bad.track", bytes);
        for (const char* command : {"render bad.track -o out.wav", "dump bad.track", "info bad.track"})
            expectRejected(run(command), 1, "orvex: bad.track: ", c.reason, {"bad.track"});
    }
    // Half of a good block starts correctly and then stops, while the three-byte file further down
    // is too short even for the channel mask; both must be reported as ending early.
    std::vector<unsigned char> truncated(good.begin(), good.begin() + good.size() / 2);
    const std::pair<std::vector<unsigned char>, const char*> badFiles[] = {{{}, "empty file"},
                                                                        {truncated, "ends early"},
                                                                        {{1, 0, 0}, "ends early"}};
    for (const auto& file : badFiles) {
        write("bad.track", file.first);
        for (const char* command : {"render bad.track -o out.wav --mini", "dump bad.track", "info bad.track"})
            expectRejected(run(command), 1, "orvex: bad.track: ", file.second, {"bad.track"});
    }
    // An empty file gets the one answer from every command, compile too.
    write("empty.orvex", {});
    for (const char* command : {"compile empty.orvex -o out.track", "render empty.orvex -o out.wav", "dump empty.orvex",
                                "info empty.orvex", "play empty.orvex"}) {
        SCOPED_TRACE(command);
        expectRejected(run(command), 1, "orvex: empty.orvex: ", "empty file, not a track", {"bad.track", "empty.orvex"});
    }
    // The checks that follow list bad.track as the only file, so the empty source has to go first.
    std::remove(path("empty.orvex").c_str());
    expectRejected(run("render missing.track -o out.wav"), 1, "orvex: missing.track: ", "No such file or directory",
                   {"bad.track"});
    expectRejected(run("dump ."), 1, "orvex: .: ", "Is a directory", {"bad.track"});
}

TEST_F(ToolCommand, SourceErrorsAndUnwritableOutputs)
{
    std::ofstream(path("bad.orvex")) << "patch 0\n  osc1Level loud\nend\n";
    expectRejected(run("compile bad.orvex -o out.track"), 1,
                   "orvex: bad.orvex:2:13: ", "osc1Level takes a level (0.5) or a gain in dB (-6dB), not \"loud\"",
                   {"bad.orvex"});
    expectRejected(run("compile none.orvex -o out.track"), 1, "orvex: none.orvex: ", "No such file", {"bad.orvex"});
    expectRejected(run("render -o nodir/out.wav --frames 10"), 1, "orvex: nodir/out.wav: ", "No such file",
                   {"bad.orvex"});
    // A failed render leaves an existing file as it was.
    std::ofstream(path("out.wav")) << "keep";
    write("empty.track", {});
    // The track is empty, so the render fails on its input; the existing out.wav must neither be
    // cut to zero length nor removed on that path.
    RunResult result = run("render empty.track -o out.wav");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readText(path("out.wav")), "keep");
}

// An output that is not a regular file stays what it was: a FIFO and a descriptor's /dev/fd
// entry are written into; a symlink to a file or to a new name stays a link, its target
// getting the render.
TEST_F(ToolCommand, OutputsThatAreNotRegularFilesAreWrittenThroughNotReplaced)
{
    // 300 frames keep each render short, and the path is left open at the end so that every case
    // can append its own output.
    const std::string render = std::string(ORVEX_TOOL) + " render --frames 300 --format f32 -o ";
    // run cannot be used here because it adds its own redirections, while these scripts need
    // background jobs and extra descriptors. The script runs inside the test directory, and a
    // shell that did not exit normally gives -1, which no case expects.
    auto shell = [&](const std::string& script) {
        int status = std::system(("cd '" + dir + "' && { " + script + "; }").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // An ordinary file rendered with the same options is the reference for every other kind of
    // output.
    ASSERT_EQ(shell(render + "plain.wav"), 0);
    const std::string expected = readText(path("plain.wav"));

    std::ofstream(path("target.wav")) << "previous";
    ASSERT_EQ(symlink("target.wav", path("link.wav").c_str()), 0);
    // The target new.wav does not exist yet, so the render has to create it through the link.
    ASSERT_EQ(symlink("new.wav", path("dangling.wav").c_str()), 0);
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string script;
        const char* written;
    };
    // The FIFO's reader is started in the background first, since opening a FIFO for writing waits
    // for a reader. The script keeps the tool's status in s, waits until cat has copied
    // everything, and then exits with that status. For /dev/fd/3 the shell itself opens fromfd.wav
    // as descriptor 3.
    const Case cases[] = {
        {"symlink to a file", render + "link.wav", "target.wav"},
        {"dangling symlink", render + "dangling.wav", "new.wav"},
        // The reader gives up after a while if the FIFO is replaced instead of written.
        {"FIFO", "{ timeout 60 cat pipe >fromfifo.wav & } && " + render + "pipe; s=$?; wait; exit $s",
         "fromfifo.wav"},
        {"/dev/fd entry", render + "/dev/fd/3 3>fromfd.wav", "fromfd.wav"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell(c.script), 0) << c.what;
        // A pipe cannot be rewound, so equality with the plain file also means that the sizes in
        // the header are right when they are first written.
        EXPECT_EQ(readText(path(c.written)), expected) << c.what;
    }
    struct stat entry;
    for (const char* name : {"link.wav", "dangling.wav"})
        EXPECT_TRUE(lstat(path(name).c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) << name;
    EXPECT_TRUE(lstat(path("pipe").c_str(), &entry) == 0 && S_ISFIFO(entry.st_mode));
    // The exact list also rules out temporary files left beside the outputs.
    EXPECT_EQ(files(), (std::vector<std::string>{"dangling.wav", "fromfd.wav", "fromfifo.wav", "link.wav", "new.wav",
                                                 "pipe", "plain.wav", "target.wav"}));
}

// Character devices made here: the null device takes the render and stays a device; the full
// device refuses it with one line and stays a device too.
TEST_F(ToolCommand, CharacterDevicesAreWrittenThroughNotReplaced)
{
    struct Device {
        const char* name;
        unsigned minor;
        int status;
        const char* reason;
    };
    // On Linux, major number 1 with minor 3 is the null device and with minor 7 the full device,
    // whose writes fail with ENOSPC; the reason expected is the system's text for that error.
    const Device devices[] = {{"null", 3, 0, ""}, {"full", 7, 1, "No space left on device"}};
    for (const Device& d : devices) {
        // Making a device node needs a privilege that ordinary users and many containers lack, so
        // the test is skipped rather than failed.
        if (mknod(path(d.name).c_str(), S_IFCHR | 0666, makedev(1, d.minor)) != 0)
            GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
        // A node can be made and still not be usable, for example on a file system mounted with
        // nodev, so each one is opened once before the renders rely on it.
        int probe = open(path(d.name).c_str(), O_WRONLY);
        if (probe < 0)
            GTEST_SKIP() << "device nodes cannot be opened here: " << std::strerror(errno);
        close(probe);
    }
    // Over two threads the failed write meets a call still rendering on the other thread.
    for (const Device& d : devices) {
        // With blocks of 441 frames, 30000 frames take 69 calls, so many are still to come when
        // the first write fails.
        for (const char* threads : {"", " --threads 2 --block 441"}) {
            RunResult result = run(std::string("render --frames 30000 -o ") + d.name + threads);
            EXPECT_EQ(result.status, d.status) << d.name << threads;
            if (d.status != 0) {
                // The whole of stderr is compared, so a second message from the other thread would
                // fail the test.
                EXPECT_EQ(result.err, std::string("orvex: ") + d.name + ": " + d.reason + "\n");
            }
        }
        struct stat entry;
        ASSERT_EQ(lstat(path(d.name).c_str(), &entry), 0) << d.name;
        EXPECT_TRUE(S_ISCHR(entry.st_mode)) << d.name;
        // The device number shows that the entry is still the same device, not only some character
        // device.
        EXPECT_EQ(entry.st_rdev, makedev(1, d.minor)) << d.name;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"full", "null"}));
}

// Mistakes in the command line give status 2, a message and the usage text, unlike the status 1
// and single line of a file that cannot be used. Names such as a.orvex do not exist in the empty
// directory, so status 2 also shows that the arguments are judged before files are opened.
TEST_F(ToolCommand, UsageErrorsExitWithTwo)
{
    // Several entries lie one step outside a limit: a block of 8821 frames where 8820 is accepted,
    // channel 22 where the last is 21, and 0 and 65 threads. Others give a length twice, lack a
    // needed value or name, or use an option that belongs to another command.
    const char* const commands[] = {
        "",
        "play a b",
        "play --loop 3",
        "play --loop 3 2",
        "play --watch",
        "render -o out.wav --end 1 --seconds 1",
        "render -o out.wav --start 1:1",
        "render -o out.wav --solo 22",
        "render --block=0 -o out.wav",
        "render --quiet=1 -o out.wav",
        "compile a.orvex -o out.track --frames 1",
        "render",
        "render -o",
        "render -o out.wav --block 0",
        "render -o out.wav --block 8821",
        "render -o out.wav --format f64",
        "render -o out.wav --frames -1",
        "render -o out.wav --frames 1 --seconds 1",
        "render -o out.wav --seconds x",
        "render a b -o out.wav",
        "render -o out.wav --loud",
        "compile x.orvex",
        "compile -o out.track",
        "dump",
        "dump a b",
        "info a b",
        "render -o out.wav --frames 99999999999",
        "render -o out.wav --threads 0",
        "render -o out.wav --threads 65",
        "render -o out.wav --threads two",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        RunResult result = run(command);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.compare(0, 7, "orvex: "), 0) << result.err;
        EXPECT_NE(result.err.find("usage: orvex render"), std::string::npos);
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
}

TEST_F(ToolCommand, HelpListsEveryCommandAndOptionOnStdout)
{
    for (const char* command : {"--help", "-h", "help"}) {
        SCOPED_TRACE(command);
        RunResult result = run(command);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // The search is for words rather than the whole text, so the wording can change freely,
        // but an option dropped from the help is noticed.
        for (const char* word : {"usage: orvex render", "compile", "dump", "info", "-o OUT.wav", "--frames N",
                                 "--seconds S", "--block N", "--format s16|f32", "--mini", "--threads N", "--quiet",
                                 "--stats", "Exit status"})
            EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
}

// Each file is compared with an engine render of the same block size, not with the other file, so
// the test does not claim that the block size leaves the samples unchanged. Half a second is 22050
// frames, which also checks --seconds against --frames.
TEST_F(ToolCommand, BlockSizeAndLengthOptions)
{
    ASSERT_EQ(run("render -o a.wav --format f32 --seconds 0.5 --block 1").status, 0);
    // 8820 is the largest block accepted; 22050 frames then take two full calls and one of 4410.
    ASSERT_EQ(run("render -o b.wav --format f32 --frames 22050 --block 8820 --quiet").status, 0);
    std::vector<unsigned char> a = fileBytes(path("a.wav")), b = fileBytes(path("b.wav"));
    EXPECT_EQ(a.size(), 58u + 8 * 22050);
    EXPECT_EQ(floatData(a), engineRender(embeddedBytes(), 22050, 1));
    EXPECT_EQ(floatData(b), engineRender(embeddedBytes(), 22050, 8820));
    // A length of zero is valid and gives a file of the header alone.
    ASSERT_EQ(run("render -o c.wav --frames 0").status, 0);
    EXPECT_EQ(fileBytes(path("c.wav")).size(), 44u);
}

// Two and four threads give the bytes of one, in both variants, with a stretch cut from the
// middle of a call and the figures of --stats.
TEST_F(ToolCommand, ThreadsGiveTheBytesOfOneThread)
{
    for (const char* variant : {"", " --mini"}) {
        SCOPED_TRACE(variant);
        // The start at 0.3 s is frame 13230, which lies 230 frames into the fourteenth call of
        // 1000, so the first call kept has to be cut.
        const std::string options = std::string(variant) + " --start 0.3 --seconds 2.5 --block 1000 --stats";
        RunResult one = run("render -o one.wav" + options);
        ASSERT_EQ(one.status, 0) << one.err;
        for (const char* threads : {"2", "4"}) {
            SCOPED_TRACE(threads);
            RunResult more = run(std::string("render -o more.wav --threads ") + threads + options);
            ASSERT_EQ(more.status, 0) << more.err;
            EXPECT_EQ(fileBytes(path("more.wav")), fileBytes(path("one.wav")));
            // The text of --stats goes to stdout and must be identical, so its figures may not
            // depend on the number of threads.
            EXPECT_EQ(more.out, one.out);
        }
    }
}

// Blocks the engine loads though it ignores parts of them or fails on them as it plays:
// info and dump take them, dump then compile gives them back, and render plays what the
// engine plays or reports the engine's own message.
TEST_F(ToolCommand, BlocksTheEngineLoadsAreTakenAsTheEnginePlaysThem)
{
    // An event record holds command, channel, key, value and step, so these two are a note on key
    // 67 after 30000 samples and its end 20000 samples later.
    TrackBlock plain = smallBlock();
    plain.events.push_back({0, 0, 67, 180, 30000});
    plain.events.push_back({1, 0, 67, 0, 20000});
    // The same music with events the engine ignores in between, their steps taken from the
    // next event, and bytes after the event section.
    TrackBlock ignored = plain;
    // The first inserted event takes 1000 samples, which are removed here from the step of the
    // event it precedes; the other two inserted events have step 0. Every event that the engine
    // plays therefore keeps its absolute time. Channels 20 and 255 and controllers 200 and 255 are
    // what make the inserted events ignored.
    ignored.events[2].delta -= 1000;
    ignored.events.insert(ignored.events.begin() + 2, EventRecord{0, 20, 64, 200, 1000});
    ignored.events.insert(ignored.events.begin() + 3, EventRecord{2, 0, 200, 127, 0});
    ignored.events.insert(ignored.events.begin() + 4, EventRecord{2, 255, 255, 255, 0});
    ignored.trailing = {0xDE, 0xAD, 0, 0xBE, 0xEF};
    write("plain.track", writeBlock(plain));
    write("ignored.track", writeBlock(ignored));
    for (const char* variant : {"", " --mini"}) {
        SCOPED_TRACE(variant);
        ASSERT_EQ(run(std::string("render plain.track -o plain.wav --format f32 --frames 70000") + variant).status, 0);
        RunResult result =
            run(std::string("render ignored.track -o ignored.wav --format f32 --frames 70000") + variant);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<float> rendered = floatData(fileBytes(path("ignored.wav")));
        EXPECT_EQ(rendered, floatData(fileBytes(path("plain.wav"))));
        // Two silent files would be equal as well, so at least one sample must differ from zero.
        EXPECT_NE(std::count(rendered.begin(), rendered.end(), 0.0f), static_cast<long>(rendered.size()));
    }
    RunResult info = run("info ignored.track");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("after the events: 5 bytes"), std::string::npos) << info.out;

    // Faults the engine meets only as it plays.
    TrackBlock depth4 = smallBlock();
    // List 6 holds the routes to the amplitude, and the depth sources the engine knows are 0 to 3,
    // so 4 is the first value past the end.
    depth4.patches[0].modulations[6][0].depthSource = 4;
    TrackBlock source3 = smallBlock();
    source3.patches[0].modulations[6][0].source = 3;
    TrackBlock mixNoInput = smallBlock();
    mixNoInput.chains[16].nodes[0].inputs.clear();
    TrackBlock noInput = smallBlock();
    // The copied mix node supplies a complete record; the type, the four parameters of a reverb
    // and the empty input list then turn it into a reverb with nothing to read from.
    noInput.chains[16].nodes[1] = noInput.chains[0].nodes[0];
    noInput.chains[16].nodes[1].type = Orvex::nodeReverb;
    noInput.chains[16].nodes[1].parameterBits.resize(4);
    noInput.chains[16].nodes[1].inputs.clear();
    TrackBlock silentDepth4 = depth4; // no note: no voice starts, and the track renders
    silentDepth4.events = {{2, 0, 12, 64, 0}};
    write("depth4.track", writeBlock(depth4));
    write("source3.track", writeBlock(source3));
    write("noinput.track", writeBlock(noInput));
    write("mixnoinput.track", writeBlock(mixNoInput));
    write("silent.track", writeBlock(silentDepth4));
    // The engine's message has the place and the condition on separate lines; the tool has to
    // print them as one line, joined by a space.
    const std::pair<const char*, const char*> failing[] = {
        {"depth4", "At src/libs/orvex/liborvex/voice/voice.cpp:880: srcMod.depthSource < "
                   "sizeof(modulatedModulationDepth)/sizeof(float)"},
        {"source3", "At src/libs/orvex/liborvex/voice/voice.cpp:916: Unknown modulation source found."},
        {"noinput", "At src/libs/shared/fixedsizelist.h:162: Index out of bounds!"},
        {"mixnoinput", "At src/libs/orvex/liborvex/effects/channelmix.cpp:48: inputs.Size() == 1"},
    };
    // The list is taken before the failing renders and has no out.wav in it, so each of them must
    // leave none behind.
    std::vector<std::string> before = files();
    for (const auto& c : failing) {
        SCOPED_TRACE(c.first);
        std::string track = std::string(c.first) + ".track";
        for (const char* variant : {"", " --mini"}) {
            RunResult result = run("render " + track + " -o out.wav" + variant);
            // The full message is given as the prefix and the reason is left empty, which is found
            // in every text.
            expectRejected(result, 1, "orvex: " + track + ": " + c.second, "", before);
        }
    }
    ASSERT_EQ(run("render silent.track -o out.wav --frames 1000").status, 0);

    for (const char* name : {"ignored", "depth4", "source3", "noinput", "mixnoinput"}) {
        SCOPED_TRACE(name);
        std::string track = std::string(name) + ".track";
        RunResult dumped = run("dump " + track);
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        std::ofstream(path("again.orvex")) << dumped.out;
        RunResult compiled = run("compile again.orvex -o again.track");
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        EXPECT_EQ(fileBytes(path("again.track")), fileBytes(path(track)));
        size_t lines = std::count(compiled.err.begin(), compiled.err.end(), '\n');
        // Each ignored event gives one line, three in all, while its trailing bytes give none; the
        // other blocks have one fault each. Warnings leave the status at 0.
        EXPECT_EQ(lines, std::string(name) == "ignored" ? 3u : 1u) << compiled.err;
        EXPECT_EQ(compiled.err.compare(0, 19, "orvex: again.orvex:"), 0) << compiled.err;
        EXPECT_NE(compiled.err.find(": warning: "), std::string::npos) << compiled.err;
    }
}
