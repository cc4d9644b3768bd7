/*
 * Turns the lines of a track source into a TrackBlock in one pass, then runs the checks that need
 * the whole source. Each statement is offered to the music compiler first, and the rest fill the
 * block directly: a patch sets its channel's mask bit and record, and a chain, which must come
 * later, fills its nodes and passes its labelled nodes on to the music. Events are fetched only
 * after the last line, and the concert tuning is applied last of all. Errors and warnings go
 * through one SourceText, which the music compiler is also given.
 */
#include "compiler/sourcecompiler.h"

#include <cstring>
#include <map>

#include "compiler/chaincompiler.h"
#include "compiler/heldnotes.h"
#include "compiler/music.h"
#include "compiler/patchcompiler.h"
#include "format/didyoumean.h"
#include "format/sourcetext.h"

namespace OrvexTool {

namespace {

// Compiles the header, the patches and the chains, and hands the music to MusicCompiler.
class Compiler {
public:
    explicit Compiler(const std::string& fileName) : source(fileName), music(source) { }
    TrackBlock run(const std::vector<Line>& lines);
    const std::vector<std::string>& warnings() const { return source.warnings; }
    SourceDetails details() const { return {music.timing(), source.names()}; }

private:
    void patch(const std::vector<Line>& lines, size_t start, size_t end);
    void chain(const std::vector<Line>& lines, size_t start, size_t end);
    void trailing(const Line& line);
    void tuning(const Line& line);
    void tuneToConcertPitch();

    // Must stay declared before music, whose initializer takes it: members are constructed in
    // declaration order.
    SourceText source;
    MusicCompiler music;
    TrackBlock block;
    bool chainSeen[channelCount] = {};
    int chainLine[channelCount] = {};
    int patchLine[instrumentChannels] = {};
    // A line of 0 here, and in tuningLine below, means the statement has not been given.
    int maskLine = 0, maskColumn = 0;
    uint32_t givenMask = 0;
    int tuningLine = 0;
    bool concertPitch = false;
};

// The engine's key 69 sounds at 44100 x 0.00014637986568754417 x 1.0594631^69 = 347.411 Hz.
// Concert pitch (A4, key 69, at 440 Hz) lies 12 log2(440 / 347.411) = 4.0903 semitones
// above: four semitones of transpose and this detune, the float nearest to the rest in the
// engine's own pitch arithmetic (A4 then sounds 0.0001 cent sharp of 440 Hz).
constexpr int concertTranspose = 4;
constexpr float concertDetune = 0.0903113186f;

TrackBlock Compiler::run(const std::vector<Line>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        // Reads the first token unchecked, so every line handed to run() must hold at least one.
        const Token& word = line.tokens[0];
        SourceText::Cursor in{source, line, 1};
        if (music.statement(lines, i))
            continue;
        if (word.text == "channelMask") {
            if (maskLine)
                source.fail(line, word, "channelMask is given twice");
            const Token& value = in.next("a mask");
            // The upper bound is the full 32 bits, so the cast to uint32_t loses nothing.
            givenMask = static_cast<uint32_t>(source.integer(line, value, 0, 0xFFFFFFFFll, "a mask"));
            maskLine = line.number;
            maskColumn = value.column;
            in.finish();
        } else if (word.text == "patch" || word.text == "chain") {
            size_t end = source.blockEnd(lines, i);
            if (word.text == "patch")
                patch(lines, i, end);
            else
                chain(lines, i, end);
            // With the loop's ++i, reading resumes at end + 1. The block's closing line is thus
            // consumed here, and an "end" that reaches the branch below is a stray one.
            i = end;
        } else if (word.text == "trailing") {
            trailing(line);
        } else if (word.text == "tuning") {
            tuning(line);
        } else if (word.text == "end") {
            source.fail(line, word, "\"end\" without a block to close");
        } else {
            source.fail(line, word,
                        "unknown statement \"" + word.text + "\"" +
                            didYouMean(word.text, {"patch", "chain", "pattern", "events", "sequence", "tempo",
                                                   "rowsPerBeat", "beatsPerBar", "tuning", "trailing", "channelMask"}));
        }
    }

    // Only patch() has touched the mask by now, so the low 16 bits name the channels with a patch.
    // Patches on channels 0 and 3 give 0x9: a given mask of 0x10009 passes and brings its bit 16
    // into the block, while 0x1 fails.
    uint32_t patchBits = block.channelMask & 0xFFFFu;
    if (maskLine) {
        if ((givenMask & 0xFFFFu) != patchBits)
            source.fail(maskLine, maskColumn, "channelMask bits 0..15 must name exactly the channels with a patch");
        block.channelMask = givenMask;
    }
    // This has to wait for the end of the source, since a chain may stand anywhere after its
    // patch. Chains 16 and up are not required.
    for (int channel = 0; channel < instrumentChannels; ++channel)
        if (block.hasPatch(channel) && !chainSeen[channel])
            source.fail(patchLine[channel], 1, "channel " + std::to_string(channel) + " has a patch but no chain");

    // The events go into the block first because both the held note check and the tuning warning
    // read them from there.
    block.events = music.events();
    warnHeldNotes(source, block, music.eventPlaces());
    for (const auto& used : music.channelsUsed())
        if (!block.hasPatch(used.first))
            source.warn(used.second.line, used.second.column,
                        "channel " + std::to_string(used.first) +
                            " has no patch; the engine never plays its events");
    // Done after all patches are compiled, so the tuning statement counts wherever it stands in
    // the source.
    if (concertPitch)
        tuneToConcertPitch();
    return block;
}

// "tuning concert": keys and note names sound at concert pitch; "tuning engine" (the
// default): at the engine's own pitch.
void Compiler::tuning(const Line& line)
{
    SourceText::Cursor in{source, line, 1};
    if (tuningLine)
        source.fail(line, line.tokens[0], "the tuning is given twice");
    // Recorded for "engine" as well, so "tuning engine" followed by "tuning concert" is refused as
    // a repeat.
    tuningLine = line.number;
    const Token& name = in.next("concert or engine");
    if (name.text != "concert" && name.text != "engine")
        source.fail(line, name, "expected concert or engine, found \"" + name.text + "\"");
    concertPitch = name.text == "concert";
    in.finish();
}

// Moves the three oscillators of every patch (and the string, which follows oscillator 1) up
// to concert pitch. A controller change of a transpose or a detune sets the field to its
// own value, without this offset.
void Compiler::tuneToConcertPitch()
{
    static const char* const transposes[] = {"osc1Transpose", "osc2Transpose", "osc3Transpose"};
    static const char* const detunes[] = {"osc1Detune", "osc2Detune", "osc3Detune"};
    for (int channel = 0; channel < instrumentChannels; ++channel) {
        if (!block.hasPatch(channel))
            continue;
        // The record is raw bytes, so the 4-byte fields are copied out and back with memcpy, which
        // needs no alignment. A transpose of -12 with a detune of 0 becomes -8 and 0.0903. The
        // lookups are dereferenced directly, so the names above must match the patch field table.
        unsigned char* record = block.patches[channel].record;
        for (int k = 0; k < 3; ++k) {
            int32_t transpose;
            float detune;
            std::memcpy(&transpose, record + findPatchField(transposes[k])->offset, 4);
            std::memcpy(&detune, record + findPatchField(detunes[k])->offset, 4);
            transpose += concertTranspose;
            detune += concertDetune;
            std::memcpy(record + findPatchField(transposes[k])->offset, &transpose, 4);
            std::memcpy(record + findPatchField(detunes[k])->offset, &detune, 4);
        }
    }
    // Command 2 with a key of 0 to 5 is taken as a change of one of these six fields. The first
    // one found on a channel with a patch gives the warning, placed at the tuning statement, and
    // ends the search.
    for (const EventRecord& event : block.events)
        if (event.command == 2 && event.key <= 5 && block.hasPatch(event.channel)) {
            source.warn(tuningLine, 1,
                        "controller changes of the oscillators' transposes and detunes set them without the "
                        "concert tuning's offset");
            break;
        }
}

// Bytes after the event section, in hex: each word one or more pairs of digits.
void Compiler::trailing(const Line& line)
{
    SourceText::Cursor in{source, line, 1};
    if (in.atEnd())
        source.fail(line.number, line.endColumn, "expected bytes in hex");
    while (!in.atEnd()) {
        const Token& word = in.next("");
        // This check comes before std::stoul, which would otherwise accept a sign or throw on
        // other text. The even length ensures that each substr below yields two digits.
        if (word.text.size() % 2 || word.text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            source.fail(line, word,
                        "expected bytes in hex (pairs of digits, as in 0A FF), found \"" + word.text + "\"");
        // Bytes are appended, so several trailing statements add up in source order: "0AFF 10"
        // adds 0x0A, 0xFF and 0x10.
        for (size_t i = 0; i < word.text.size(); i += 2)
            block.trailing.push_back(static_cast<unsigned char>(std::stoul(word.text.substr(i, 2), nullptr, 16)));
    }
}

void Compiler::patch(const std::vector<Line>& lines, size_t start, size_t end)
{
    const Line& head = lines[start];
    SourceText::Cursor top{source, head, 1};
    const Token& channelToken = top.next("a channel 0..15");
    // Read as a plain number, because a channel's name is introduced only by the optional second
    // token of this same line.
    int channel = static_cast<int>(source.integer(head, channelToken, 0, instrumentChannels - 1, "channel"));
    if (block.hasPatch(channel))
        source.fail(head, channelToken,
                    "channel " + std::to_string(channel) + " has a patch already (line " +
                        std::to_string(patchLine[channel]) + ")");
    if (!top.atEnd())
        source.nameChannel(head, top.next(""), channel);
    top.finish();
    // Channel 3 sets 0x8. run() compares these bits with a given channelMask.
    block.channelMask |= 1u << channel;
    patchLine[channel] = head.number;
    compilePatch(source, lines, start, end, block.patches[channel]);
}

void Compiler::chain(const std::vector<Line>& lines, size_t start, size_t end)
{
    const Line& head = lines[start];
    SourceText::Cursor top{source, head, 1};
    const Token& channelToken = top.next("a chain 0..21");
    // The limit is channelCount - 1 rather than instrumentChannels - 1, so the chains above the
    // instrument channels are accepted too.
    int channel = source.channel(head, channelToken, channelCount - 1, "chain");
    top.finish();
    if (chainSeen[channel])
        source.fail(head, channelToken,
                    "chain " + std::to_string(channel) + " is given twice (line " + std::to_string(chainLine[channel]) +
                        ")");
    if (!block.hasChain(channel))
        source.fail(head, channelToken,
                    "channel " + std::to_string(channel) +
                        " has no patch (a chain needs its patch earlier in the source)");
    chainSeen[channel] = true;
    chainLine[channel] = head.number;
    ChainSection& chain = block.chains[channel];
    // Maps each label to an index into chain.nodes. The loop gives the music compiler the label
    // with its node's kind and first controller index, both read from the finished chain, so it
    // must follow compileChain.
    std::map<std::string, size_t> labels = compileChain(source, lines, start, end, channel, chain);
    for (const auto& label : labels) {
        const NodeRecord& node = chain.nodes[label.second];
        music.nodeControllers(label.first, *nodeKindByType(node.type), node.firstControllerIndex);
    }
}

} // namespace

// Both optional outputs are written only after run() returns, so a source that fails leaves them
// untouched. The warnings replace what the vector held rather than being appended.
TrackBlock compileSource(const std::string& text, const std::string& fileName, std::vector<std::string>* warnings,
                         SourceDetails* details)
{
    Compiler compiler(fileName);
    TrackBlock block = compiler.run(splitLines(text));
    if (warnings)
        *warnings = compiler.warnings();
    if (details)
        *details = compiler.details();
    return block;
}

} // namespace OrvexTool
