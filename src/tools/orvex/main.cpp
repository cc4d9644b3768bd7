// orvex: compiles, dumps, describes and renders track blocks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arguments.h"
#include "enginerender.h"
#include "loadedtrack.h"
#include "rendercommand.h"
#include "sourcecompiler.h"
#include "sourcewriter.h"
#include "trackblock.h"
#include "trackfile.h"
#include "trackinfo.h"

using namespace OrvexTool;

namespace {

// Help prints this on stdout with helpText after it; a usage error prints it alone on stderr,
// below the reason.
const char* const usageText =
    "usage: orvex render [TRACK] -o OUT.wav [--frames N | --seconds S] [--block N] [--format s16|f32] [--mini] [--quiet] [--stats]\n"
    "       orvex compile SOURCE -o TRACK\n"
    "       orvex dump TRACK\n"
    "       orvex info [TRACK]\n";

const char* const helpText =
    "\n"
    "TRACK is a compiled track block file; render and info take the embedded track when it is left out.\n"
    "\n"
    "commands:\n"
    "  render   render a track to a WAV file\n"
    "  compile  compile a track source (text) into a track block\n"
    "  dump     print a track block as source text; compiling it gives back the same bytes\n"
    "  info     describe a track block: channels, patches, chains, events, duration, size\n"
    "\n"
    "render options:\n"
    "  -o OUT.wav        the WAV file to write (required)\n"
    "  --frames N        length in frames of 44100 Hz stereo\n"
    "  --seconds S       length in seconds (default: the last event plus 4 s)\n"
    "  --block N         frames rendered per call, 1..8820 (default 8820)\n"
    "  --format s16|f32  16-bit PCM as the player converts it (default), or the engine's floats\n"
    "  --mini            render with the miniplayer's variant of the engine\n"
    "  --quiet           no progress on stderr\n"
    "  --stats           print level, clipping and voice figures on stdout afterwards\n"
    "\n"
    "Exit status: 0 on success, 1 when a file or track is rejected, 2 for a usage error.\n";

// stdout may be buffered, so a full disk can show only at the flush. Without the flush here a
// command could return 0 for text that was never written.
void writeStdout(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw FileError(std::string("standard output: ") + std::strerror(errno));
}

// The output is opened only after the source has compiled and the engine has loaded the result, so
// a source that fails earlier leaves an existing output file as it was.
int compileCommand(int argc, char** argv)
{
    Arguments args = parseArguments(argc, argv, false);
    if (args.operands.size() != 1 || args.output.empty())
        throw UsageError("compile takes one SOURCE and -o TRACK");
    const std::string& source = args.operands[0];
    std::vector<unsigned char> text = readWholeFile(source);
    std::vector<std::string> warnings;
    TrackBlock block = compileSource(std::string(text.begin(), text.end()), source, &warnings);
    // Warnings do not stop the compile: they go to stderr, and the status is still 0 when the
    // remaining steps succeed.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "orvex: %s\n", warning.c_str());
    std::vector<unsigned char> bytes = writeBlock(block);
    try {
        // The returned engine is dropped at once; the call is made for the EngineError it may
        // throw.
        loadFullEngine(bytes.data(), bytes.size());
    } catch (const EngineError& fault) {
        throw Rejected(source + ": the engine refuses the compiled track: " + fault.what());
    }
    OutputFile out(args.output);
    out.write(bytes.data(), bytes.size());
    // The commit is a separate last step: when write throws, it is not reached.
    out.commit();
    return 0;
}

// Goes the opposite way to compile, from block to source text. The text goes to stdout, so -o is
// refused, and a missing operand is a usage error instead of standing for the embedded track.
int dumpCommand(int argc, char** argv)
{
    Arguments args = parseArguments(argc, argv, false);
    if (args.operands.size() != 1 || !args.output.empty())
        throw UsageError("dump takes one TRACK");
    LoadedTrack track = loadTrack(args.operands[0]);
    writeStdout(writeSource(track.block));
    return 0;
}

int infoCommand(int argc, char** argv)
{
    Arguments args = parseArguments(argc, argv, false);
    if (args.operands.size() > 1 || !args.output.empty())
        throw UsageError("info takes at most one TRACK");
    // An empty path makes loadTrack take the embedded track, which is how info works without an
    // operand.
    LoadedTrack track = loadTrack(args.operands.empty() ? std::string() : args.operands[0]);
    writeStdout(describeTrack(track.block, track.name, track.bytes.size()));
    return 0;
}

} // namespace

// Picks the command by the first argument and turns its outcome into the exit status. The commands
// report failure by throwing, so the handlers below are the one place where errors are printed and
// given a status.
int main(int argc, char** argv)
{
    // With argc 1, argv[1] is a null pointer, from which no std::string may be built. The empty
    // command matches no name and ends as the usage error below.
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "render")
            return renderCommand(argc, argv);
        if (command == "compile")
            return compileCommand(argc, argv);
        if (command == "dump")
            return dumpCommand(argc, argv);
        if (command == "info")
            return infoCommand(argc, argv);
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(usageText, stdout);
            std::fputs(helpText, stdout);
            return 0;
        }
        throw UsageError(command.empty() ? "no command given" : "unknown command \"" + command + "\"");
    } catch (const UsageError& fault) {
        // A wrong command line gets the usage text and status 2. Other exceptions, such as
        // Rejected for a bad track, get only their message and status 1, since the usage would not
        // help there.
        std::fprintf(stderr, "orvex: %s\n%s", fault.what(), usageText);
        return 2;
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "orvex: %s\n", fault.what());
        return 1;
    }
}
