/*
 * Runs the import, export and midi-ports commands and holds their option rules and help. Import
 * and export check their arguments, load the input, convert it, print warnings and write the
 * result last, so a failure before that leaves the output untouched. Import goes from MIDI bytes
 * through a channel map to source text, which is compiled as a check before it is written; export
 * goes from a loaded track to MIDI bytes. Bad arguments throw UsageError, and errors in a MIDI
 * file or port become Rejected.
 */
#include "midicommands.h"

#include <cstdio>

#include "commands/loadedtrack.h"
#include "midiexport.h"
#include "midiimport.h"
#include "commands/outputtarget.h"
#include "compiler/sourcecompiler.h"
#include "format/terminaltext.h"

namespace OrvexTool {

// The number is how many values an option takes. A rule doesn't make its option required:
// importCommand and exportCommand reject an empty -o themselves.
const std::vector<OptionRule> importOptions = {{"--sounds", 1}, {"-o", 1}, {"--map", 1}};
const std::vector<OptionRule> exportOptions = {{"-o", 1}};
const std::vector<OptionRule> midiPortsOptions = {{"--midi-api", 1}};

// The ranges given for --map are the ones readChannelMap enforces, and the default M - 1 is the
// identity map importCommand starts from; change them together.
const char* const importHelp =
    "usage: orvex import SONG.mid|- [--sounds TRACK|SOURCE] -o SONG.orvex|- [--map M:C,..]\n"
    "\n"
    "Writes the music of a Standard MIDI File (format 0 or 1) as a track source with the sounds (patches,\n"
    "chains, buses) of another track, the embedded one when --sounds is left out. The music becomes one\n"
    "events block; from a source the sounds keep their names, comments and layout.\n"
    "\n"
    "  --sounds TRACK    the track whose sounds play the music\n"
    "  -o SONG.orvex|-   the track source to write (required)\n"
    "  --map M:C,..      MIDI channel M (1..16) plays instrument channel C (0..15, or a patch name of the\n"
    "                    sounds); the others play channel M - 1\n"
    "\n"
    "  Note on and off keep their key and velocity (a note on of velocity 0 is a note off; the velocity\n"
    "  byte plays as velocity / 255, so MIDI's loudest 127 is half the track's full 255). Control change n\n"
    "  with value v is controller n with value v (docs/trackformat.md names controllers 0..35 and the\n"
    "  effects' controllers). Pitch bend, pressure and program changes, system exclusive messages and\n"
    "  events on channels without a patch are skipped, with one warning for each kind; meta events are\n"
    "  read for the tempo map only.\n"
    "  Times: a tick's time in seconds follows the tempo map (each tempo change from its tick on, 120\n"
    "  beats per minute before the first) or the SMPTE division; times 44100 it is rounded to the\n"
    "  nearest frame, halves up. The source states the file's first tempo.\n";

// The limit of 80.83 is 60 * 44100 / 32736, where 32736 = 341 * 96 is the largest multiple of 96
// that fits the 15 bits of a MIDI division. At slower tempos a tick outlasts a frame and events
// can move.
const char* const exportHelp =
    "usage: orvex export [TRACK|SOURCE|-] -o SONG.mid|-\n"
    "\n"
    "Writes the events of a track as a format-1 Standard MIDI File: a first track with the tempo (the\n"
    "source's; 120 beats per minute for a block) and beatsPerBar as the time signature, then a track for\n"
    "each instrument channel with events, named after it. Instrument channel c plays on MIDI channel\n"
    "c + 1; controller changes become control changes of the same number and value.\n"
    "\n"
    "  -o SONG.mid|-     the MIDI file to write (required)\n"
    "\n"
    "  The division (ticks per beat) is a multiple of 96 at which a tick lasts at most one frame, so\n"
    "  that orvex import gives every event back at its own frame. That needs a tempo of 80.83 beats per\n"
    "  minute or more; below it a warning says how many events move and how far. What MIDI cannot say\n"
    "  is skipped or clamped, with one warning for each kind: keys and controllers above 127, values\n"
    "  above 127, events on the buses or on channels without a patch, other commands.\n";

const char* const midiPortsHelp =
    "usage: orvex midi-ports [--midi-api alsa|jack]\n"
    "\n"
    "Lists the MIDI input ports that orvex play --midi PORT can open, one a line with its number; PORT\n"
    "is that number or a part of the name. Without PORT, play opens a virtual port \"orvex in\" of its\n"
    "own that other programs connect to.\n"
    "\n"
    "  --midi-api alsa|jack  the ALSA sequencer or JACK (default: the ALSA sequencer, or JACK when\n"
    "                        /dev/snd/seq is missing, with a line saying so); Windows has its own API\n";

namespace {

// "M:C,..": MIDI channel M (1..16) to instrument channel C (a number or a patch name).
void readChannelMap(const std::string& text, const LoadedTrack& sounds, int (&channelMap)[midiChannels])
{
    size_t start = 0;
    // The <= gives an empty text or a trailing comma a round with an empty pair, which has no
    // colon and is refused. "10:9,1:lead" sets channelMap[9] to 9 and channelMap[0] to the channel
    // of the patch lead; entries not named keep the caller's value, and a repeated MIDI channel
    // takes its last pair.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string pair = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t colon = pair.find(':');
        if (colon == std::string::npos)
            throw UsageError("--map takes M:C pairs (MIDI channel 1..16 : instrument channel), not \"" + pair + "\"");
        int midiChannel = static_cast<int>(wholeNumber(pair.substr(0, colon), "--map's MIDI channel", 1, midiChannels));
        std::string target = pair.substr(colon + 1);
        // Names are looked up before numbers, so a patch named 3 wins over channel 3. The pair is
        // cut at its first colon, so a name may hold a colon but not a comma.
        auto named = sounds.details.channelNames.find(target);
        channelMap[midiChannel - 1] =
            named != sounds.details.channelNames.end()
                ? named->second
                : static_cast<int>(wholeNumber(target, "--map's instrument channel (or a patch name)", 0,
                                               instrumentChannels - 1));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

void printWarnings(const std::string& name, const std::vector<std::string>& warnings)
{
    // stderr keeps the warnings out of the result when -o - sends it to stdout.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "orvex: %s: warning: %s\n", terminalText(name).c_str(), terminalText(warning).c_str());
}

void writeOutput(const std::string& path, const std::vector<unsigned char>& bytes)
{
    OutputTarget out(path);
    out.write(bytes.data(), bytes.size());
    out.commit();
}

} // namespace

MidiApi midiApiOption(const Arguments& args)
{
    // Without the option the choice is left to resolveMidiApi, which midiPortsCommand calls on the
    // result. The names match in lower case only.
    if (!args.given("--midi-api"))
        return MidiApi::Automatic;
    std::string api = args.value("--midi-api");
    if (api == "alsa")
        return MidiApi::Alsa;
    if (api == "jack")
        return MidiApi::Jack;
    throw UsageError("--midi-api takes alsa or jack, not \"" + api + "\"");
}

int midiPortsCommand(const Arguments& args)
{
    if (!args.operands.empty())
        throw UsageError("midi-ports takes no operands");
    std::string note;
    MidiApi api = resolveMidiApi(midiApiOption(args), note);
    if (!note.empty())
        std::fprintf(stderr, "orvex: %s\n", note.c_str());
    std::vector<std::string> names;
    try {
        names = MidiPortInput::portNames(api);
    } catch (const MidiPortError& fault) {
        throw Rejected(fault.what());
    }
    if (names.empty())
        std::fputs("no MIDI input ports\n", stdout);
    // The numbers count from 0 in the order portNames gives, so a number used as PORT holds only
    // while that order does.
    for (size_t i = 0; i < names.size(); ++i)
        std::fprintf(stdout, "%zu  %s\n", i, terminalText(names[i]).c_str());
    return 0;
}

int importCommand(const Arguments& args)
{
    std::string output = args.value("-o");
    if (args.operands.size() != 1 || output.empty())
        throw UsageError("import takes one SONG.mid and -o SONG.orvex");
    const std::string name = inputName(args.operands[0]);
    std::vector<unsigned char> bytes = readInputBytes(args.operands[0]);
    LoadedTrack sounds = loadTrack(args.value("--sounds"));
    // MIDI channel m + 1 plays instrument channel m unless --map says otherwise: MIDI channel 10
    // is index 9 and starts with value 9.
    int channelMap[midiChannels];
    for (int m = 0; m < midiChannels; ++m)
        channelMap[m] = m;
    if (args.given("--map"))
        readChannelMap(args.value("--map"), sounds, channelMap);

    ImportedMusic music;
    try {
        music = importMidi(readMidiFile(bytes.data(), bytes.size()), channelMap, sounds.block, sounds.name);
    } catch (const MidiFileError& fault) {
        throw Rejected(name + ": " + fault.what());
    }
    printWarnings(name, music.warnings);

    std::string text =
        "# " + terminalText(name) + ", imported by orvex import with the sounds of " + terminalText(sounds.name) + "\n";
    // An SMPTE division counts time in fractions of a second, not of a beat, so no tempo is stated
    // for it. Otherwise a firstTempo of 500000 microseconds a beat is written as tempo 120.
    if (!music.smpte) {
        text += "tempo " + tempoText(music.firstTempo) + "  # the MIDI file's first tempo";
        if (music.tempoChanges)
            text += "; the times below follow its " + std::to_string(music.tempoChanges) + " tempo changes";
        text += "\n";
    }
    text += "\n" + soundsText(sounds, music.smpte) + "\n" + eventsText(sounds, music.events);
    // What is written compiles: the engine loads its block.
    LoadedTrack written{output, {}, {}, true, {}, {}};
    // This has to come before writeOutput: text that fails to compile throws here, while the
    // output is still unopened. The loaded result itself is not used further.
    replaceBlock(written, compileSource(text, output));
    writeOutput(output, std::vector<unsigned char>(text.begin(), text.end()));
    return 0;
}

int exportCommand(const Arguments& args)
{
    std::string output = args.value("-o");
    if (args.operands.size() > 1 || output.empty())
        throw UsageError("export takes at most one TRACK and -o SONG.mid");
    // No operand gives loadTrack an empty name, as import does without --sounds, and that selects
    // the embedded track.
    LoadedTrack track = loadTrack(args.operands.empty() ? std::string() : args.operands[0]);
    ExportedMusic music = exportMidi(track);
    printWarnings(track.name, music.warnings);
    writeOutput(output, writeMidiFile(music.file));
    return 0;
}

} // namespace OrvexTool
