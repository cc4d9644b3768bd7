// orvex: compiles, dumps, describes, renders and plays track blocks and track sources.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/loadedtrack.h"
#include "commands/outputtarget.h"
#include "commands/playcommand.h"
#include "commands/rendercommand.h"
#include "compiler/sourcecompiler.h"
#include "format/didyoumean.h"
#include "format/sourcewriter.h"
#include "format/systemfile.h"
#include "format/terminaltext.h"
#include "format/trackblock.h"
#include "format/trackfile.h"
#include "format/trackinfo.h"
#include "midi/liveplay.h"
#include "midi/midicommands.h"

using namespace OrvexTool;

namespace {

// Passed to fputs as it stands, so the text carries its own newline, as do the other texts here.
const char* const versionText = "orvex 1.1 (track format of the Larkspill engine)\n";

// Goes to stderr after the message of a UsageError and to stdout at the head of the general help.
// It is written by hand, apart from the command table, so a new command or option has to be added
// here as well as there.
const char* const usageText =
    "usage: orvex render [TRACK|SOURCE|-] -o OUT.wav|- [--frames N | --seconds S | --end T] [--start T]\n"
    "                    [--block N] [--format s16|f32] [--mini] [--solo CH,..] [--mute CH,..] [--threads N]\n"
    "                    [--stems DIR] [--gain DB | --normalize -1dBFS|-14LUFS] [--quiet] [--stats]\n"
    "       orvex play [TRACK|SOURCE|-] [--start T] [--loop A B] [--solo CH,..] [--mute CH,..] [--watch] [--mini]\n"
    "                  [--midi [PORT]] [--midi-api alsa|jack] [--keys] [--channel CH] [--no-track-events]\n"
    "                  [--latency MS] [--record FILE.orvex]\n"
    "       orvex compile SOURCE|- -o TRACK|-\n"
    "       orvex dump TRACK|SOURCE|-\n"
    "       orvex info [TRACK|SOURCE|-]\n"
    "       orvex import SONG.mid|- [--sounds TRACK|SOURCE] -o SONG.orvex|- [--map M:C,..]\n"
    "       orvex export [TRACK|SOURCE|-] -o SONG.mid|-\n"
    "       orvex midi-ports [--midi-api alsa|jack]\n"
    "       orvex COMMAND --help | orvex --help | orvex --version\n";

// Shared by the general help and the help of each command, which both put a blank line before it.
const char* const inputText =
    "TRACK is a compiled track block, SOURCE a track source (text, docs/trackformat.md); the two are told\n"
    "apart by content. - is standard input (or, after -o, standard output). render, play and info take the\n"
    "embedded track when it is left out. Options take their value as --name VALUE or --name=VALUE.\n";

// These are the statuses main returns: 2 from its UsageError handler, 1 from its other two
// handlers, and otherwise what the command's run gives back.
const char* const exitText = "Exit status: 0 on success, 1 when a file or track is rejected, 2 for a usage error.\n";

// Printed for render and play, whose own help points to it with "see below", and once in the
// general help.
const char* const timesAndChannelsText =
    "  T is a time: seconds (12.5), or bar:beat (17:1, 9:2.5) for a source that states its tempo.\n"
    "  CH,.. are channels by number (0..21, buses 16..21) or by the names the source's patches give them.\n"
    "  A muted channel still runs; only its mix into the output and its sends to the buses are silenced.\n"
    "  Solo mutes every instrument channel not named; the buses keep playing what the soloed channels\n"
    "  send them, unless buses are named too, which mutes the other buses. Buses alone (--solo 16)\n"
    "  play what the whole piece sends them, the instruments' own output silenced.\n";

// One row of the table that drives both dispatch and help. The options are held by address: taking
// it does not read the vector, so the row does not depend on when a list defined in another file
// is constructed, and printCommandHelp can compare the address to tell which command it has.
struct Command {
    const char* name;
    const std::vector<OptionRule>* options;
    const char* summary;
    const char* help;
    // Gives the process's exit status; a failure is thrown instead, and main turns it into a
    // message and a status.
    int (*run)(const Arguments& args);
};

// The number is how many values the option takes, so -o must be followed by one name.
const std::vector<OptionRule> compileOptions = {{"-o", 1}};
// Shared by dump and info, so the address of this list does not tell those two apart; a command
// that needs help of its own by address needs a list of its own.
const std::vector<OptionRule> noOptions = {};

// Throws when the text does not reach standard output whole, so that main ends with status 1 and a
// truncated dump does not pass for a complete one.
void writeStdout(const std::string& text)
{
    // The flush belongs to the check: a short text may sit in stdio's buffer, and a full disk
    // would then show only at exit, after status 0 had been settled. The flush is skipped when
    // fwrite already fell short, which leaves errno to the call that failed.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw FileError(std::string("standard output: ") + std::strerror(errno));
}

// Reads and compiles the whole source before it opens the output, so a source with errors throws
// while the output is still untouched.
int compileCommand(const Arguments& args)
{
    std::string output = args.value("-o");
    // A missing -o and an -o with an empty value are refused alike.
    if (args.operands.size() != 1 || output.empty())
        throw UsageError("compile takes one SOURCE and -o TRACK");
    const std::string source = inputName(args.operands[0]);
    // Comes before the read, so an -o that names the source itself costs no compile and cannot
    // replace the text.
    refuseOutputOntoInput(output, args.operands[0]);
    std::vector<unsigned char> text = needingMemory(source, "read it", [&] { return readInput(args.operands[0]); });
    // Judged by content, not by the file's name, and before the compiler sees the bytes: a block
    // given by mistake gets this message and not a syntax error from the middle of binary data.
    if (looksLikeBlock(text))
        throw Rejected(source + ": binary data, not a track source (a source is text; orvex dump writes a "
                                "track block as one)");
    // Filled while compiling but printed only once compileSource has returned; when it throws, the
    // error is reported without them.
    std::vector<std::string> warnings;
    TrackBlock block = needingMemory(source, "compile it", [&] {
        return compileSource(std::string(text.begin(), text.end()), source, &warnings);
    });
    // Warnings keep to stderr because with -o - standard output carries the track's bytes. The
    // text goes in through %s, so a percent sign in it is not taken for a format.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "orvex: %s\n", terminalText(warning).c_str());
    // Starts with a name but no block or bytes. replaceBlock has to run before the write below,
    // which takes its data from track.bytes.
    LoadedTrack track{source, {}, {}, true, {}, {}};
    replaceBlock(track, block);
    OutputTarget out(output);
    out.write(track.bytes.data(), track.bytes.size());
    // Has to be the last step: until it is called a file output is not complete, and for standard
    // output it is the flush that brings out a late write error.
    out.commit();
    return 0;
}

// Asks for exactly one operand, where info falls back on the embedded track. A SOURCE works too:
// loadTrack yields a block either way, and the text is written afresh from that block, not copied
// from the input.
int dumpCommand(const Arguments& args)
{
    if (args.operands.size() != 1)
        throw UsageError("dump takes one TRACK");
    LoadedTrack track = loadTrack(args.operands[0]);
    writeStdout(writeSource(track.block));
    return 0;
}

int infoCommand(const Arguments& args)
{
    if (args.operands.size() > 1)
        throw UsageError("info takes at most one TRACK");
    // An empty name stands for the embedded track.
    LoadedTrack track = loadTrack(args.operands.empty() ? std::string() : args.operands[0]);
    // The size is that of the block's bytes, so for a SOURCE it tells the compiled size and not
    // the length of the text.
    writeStdout(describeTrack(track.block, track.name, track.bytes.size()));
    return 0;
}

// The general help lists the rows in this order, and findCommand and the suggestions for a
// mistyped name read them too. Render has to stay first: printHelp takes its option list out of
// commands[0].help.
const Command commands[] = {
    {"render", &renderOptions, "render a track to a WAV file, whole or a stretch of it",
     "usage: orvex render [TRACK|SOURCE|-] -o OUT.wav|- [options]\n"
     "       orvex render [TRACK|SOURCE|-] --stems DIR [-o OUT.wav|-] [options]\n"
     "\n"
     "Renders a track offline, exactly as the engine plays it, into a WAV file.\n"
     "\n"
     "  -o OUT.wav|-      the WAV file to write (required without --stems); - writes it to standard output\n"
     "  --frames N        length in frames of 44100 Hz stereo\n"
     "  --seconds S       length in seconds (default: up to the last event plus 4 s)\n"
     "  --start T         begin the WAV at T; the stretch is exactly that of a render from the start\n"
     "  --end T           end the WAV at T\n"
     "  --block N         frames rendered per call, 1..8820 (default 8820)\n"
     "  --format s16|f32  16-bit PCM as the player converts it (default), or the engine's floats\n"
     "  --mini            render with the miniplayer's variant of the engine\n"
     "  --solo CH,..      only these channels (see below)\n"
     "  --mute CH,..      silence these channels\n"
     "  --threads N       threads to render with, 1..64 (default 1), with the same bits as one thread:\n"
     "                    2 or more put the effects and mixes on a thread of their own, 3 or more\n"
     "                    render the instrument channels side by side on the rest; calls of a few\n"
     "                    dozen frames are faster on one\n"
     "  --stems DIR       one WAV per channel that plays (each instrument with a patch, each bus whose\n"
     "                    chain has nodes) into DIR, made if missing: NAME.wav after the source's name\n"
     "                    for the channel, else channelN.wav or busN.wav; each is byte for byte the\n"
     "                    render of --solo CH with the same options (--normalize brings each to the\n"
     "                    target on its own; an instrument keeps the echoes and reverbs it sends to,\n"
     "                    so the stems do not sum to the mix); -o may be given as well for the whole\n"
     "                    mix; not with --solo or --mute\n"
     "  --gain DB         multiply every sample by 10^(DB/20), as floats, before the WAV is written\n"
     "                    (in either format); -200..200, as in -6 or 2.5dB\n"
     "  --normalize L     render twice: measure, then write with the gain that brings the stretch to\n"
     "                    L, a peak in dBFS (-1dBFS: the largest sample magnitude) or an integrated\n"
     "                    loudness in LUFS (-14LUFS: ITU-R BS.1770, K-weighted, gated at -70 LUFS and\n"
     "                    10 LU below); a 16-bit WAV that then clips is reported\n"
     "  --quiet           no progress on stderr (progress is shown only when stderr is a terminal)\n"
     "  --stats           print level, clipping, samples that are not finite (NaN, infinity: when the\n"
     "                    first came and from which channel), the gain applied, and voice figures\n"
     "                    afterwards (on stdout, or on stderr when the WAV goes to standard output)\n"
     "\n"
     "Warnings (on stderr, the render goes on): --start past the end of the track, samples that are\n"
     "not finite, a 16-bit WAV that clips after --gain or --normalize; and the source's own (notes still\n"
     "held at the end of the track, values beyond their useful ranges: docs/trackformat.md).\n",
     renderCommand},
    {"play", &playOptions, "play a track through the sound device, with time and level on the terminal",
     "usage: orvex play [TRACK|SOURCE|-] [options]\n"
     "\n"
     "Plays a track in real time through ALSA's default device, as the player does (silently, with one\n"
     "line saying so, when there is no device). ESC or Ctrl-C stops it. On a terminal it shows the time\n"
     "played and the total, and a peak meter for the left and right side, with NaN after it once samples\n"
     "that are not finite have come (a line of its own says when they began and which channel made them).\n"
     "\n"
     "  --start T         begin at T (the engine renders up to there first, as fast as it can)\n"
     "  --loop A B        play from A to B over and over (each return renders up to A again)\n"
     "  --solo CH,..      only these channels (see below)\n"
     "  --mute CH,..      silence these channels\n"
     "  --watch           compile SOURCE again whenever it is saved and go on from the same time; a\n"
     "                    version with errors is reported and the last good one plays on\n"
     "  --mini            play with the miniplayer's variant of the engine\n"
     "  --midi [PORT], --keys, --midi-api, --channel, --no-track-events, --latency MS, --record FILE:\n"
     "                    live play (below)\n",
     playCommand},
    {"compile", &compileOptions, "compile a track source (text) into a track block",
     "usage: orvex compile SOURCE|- -o TRACK|-\n"
     "\n"
     "Compiles a track source into the track block the engine loads. Errors name FILE:LINE:COLUMN;\n"
     "warnings (what compiles but plays badly) go to stderr.\n",
     compileCommand},
    {"dump", &noOptions, "print a track as source text; compiling it gives back the same bytes",
     "usage: orvex dump TRACK|SOURCE|-\n"
     "\n"
     "Prints a track block as a track source on stdout; compiling that source gives back the same bytes.\n",
     dumpCommand},
    {"info", &noOptions, "describe a track: channels, patches, chains, events, duration, size",
     "usage: orvex info [TRACK|SOURCE|-]\n"
     "\n"
     "Describes a track: its channels, patches, chains and their nodes, events, duration and size.\n",
     infoCommand},
    {"import", &importOptions, "write a MIDI file's music as a track source with the sounds of a track", importHelp,
     importCommand},
    {"export", &exportOptions, "write a track's events as a MIDI file", exportHelp, exportCommand},
    {"midi-ports", &midiPortsOptions, "list the MIDI input ports that play --midi can open", midiPortsHelp,
     midiPortsCommand},
};

// Matches the whole name, case included. The result points into the static table, so it stays
// valid for the life of the process; null means no such command, which an empty name gives as
// well.
const Command* findCommand(const std::string& name)
{
    for (const Command& command : commands)
        if (name == command.name)
            return &command;
    return nullptr;
}

// Serves both "orvex help NAME" and "orvex NAME --help". The extra sections are chosen by the
// address of the option list, which works because render and play each have a list of their own.
void printCommandHelp(const Command& command)
{
    std::fputs(command.help, stdout);
    // Has to follow play's help directly, since that ends by announcing live play "(below)".
    if (command.options == &playOptions)
        std::fputs(livePlayHelp, stdout);
    if (command.options == &renderOptions || command.options == &playOptions)
        std::fprintf(stdout, "\n%s", timesAndChannelsText);
    std::fprintf(stdout, "\n%s\n%s", inputText, exitText);
}

void printHelp()
{
    std::fputs(usageText, stdout);
    std::fprintf(stdout, "\n%s\ncommands:\n", inputText);
    // The column is 10 wide, the length of "midi-ports", the longest name; a longer one would push
    // its summary out of line.
    for (const Command& command : commands)
        std::fprintf(stdout, "  %-10s %s\n", command.name, command.summary);
    std::fputs("\nrender options:\n", stdout);
    // Finds where the option list begins, so the general help leaves out render's usage lines and
    // introduction. The two leading spaces matter: the usage lines hold "] -o OUT.wav" and "[-o
    // OUT.wav", with one space or none before -o, so the first match is the list's own line.
    // Changing that line's start or its indent in the table means changing this search, as fputs
    // must not be given null.
    const char* options = std::strstr(commands[0].help, "  -o OUT.wav");
    std::fputs(options, stdout);
    std::fprintf(stdout, "\n%s\norvex COMMAND --help tells more of each command.\n\n%s", timesAndChannelsText, exitText);
}

// What a command that ran out of memory was at, for its message: "<subject>: not enough
// memory to <task>".
std::string taskOf(const std::string& command) { return command == "info" ? "describe it" : command + " it"; }

} // namespace

// Picks the command, parses its arguments and runs it; the handlers below make every UsageError
// status 2 and other standard exceptions status 1.
int main(int argc, char** argv)
{
    showTextAsUtf8();
    std::string name = argc > 1 ? argv[1] : "";
    // Declared outside the try block so that the handler for exhausted memory can still read it.
    // This value holds for a command run without an operand.
    std::string subject = "embedded track";
    failWritesPastSizeLimit();
    try {
        if (name == "--help" || name == "-h" || name == "help") {
            // "help" with no name after it, or with an unknown one, falls through to the general
            // help and still ends with status 0.
            const Command* command = name == "help" && argc > 2 ? findCommand(argv[2]) : nullptr;
            if (command)
                printCommandHelp(*command);
            else
                printHelp();
            return 0;
        }
        if (name == "--version") {
            std::fputs(versionText, stdout);
            return 0;
        }
        // Looked up before the arguments are parsed, because the rules for parsing them come from
        // the command's row.
        const Command* command = findCommand(name);
        if (!command) {
            // Gathered only on this path, as candidates for the "did you mean" hint.
            std::vector<std::string> names;
            for (const Command& known : commands)
                names.push_back(known.name);
            throw UsageError(name.empty() ? "no command given"
                                          : "unknown command \"" + name + "\"" + didYouMean(name, names));
        }
        Arguments args = parseArguments(argc, argv, *command->options);
        // Set before the command runs, so that running out of memory in it is reported under the
        // input's name.
        if (!args.operands.empty())
            subject = inputName(args.operands[0]);
        // Answered before run, so "orvex compile --help" is not refused for its missing SOURCE and
        // -o, which compileCommand itself checks.
        if (args.help) {
            printCommandHelp(*command);
            return 0;
        }
        return command->run(args);
    } catch (const UsageError& fault) {
        std::fprintf(stderr, "orvex: %s\n%s", terminalText(fault.what()).c_str(), usageText);
        return 2;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so this handler has to stand before the general
        // one. For info without an operand the line reads "orvex: embedded track: not enough
        // memory to describe it".
        std::fprintf(stderr, "orvex: %s: not enough memory to %s\n", terminalText(subject).c_str(),
                     taskOf(name).c_str());
        return 1;
    } catch (const std::exception& fault) {
        // No usage text here: the command line was well formed, and the message alone tells what
        // went wrong.
        std::fprintf(stderr, "orvex: %s\n", terminalText(fault.what()).c_str());
        return 1;
    }
}
