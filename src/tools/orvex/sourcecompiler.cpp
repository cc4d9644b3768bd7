/*
 * Turns the lines of a track source into a TrackBlock in a single pass, then checks what can be
 * judged only once the whole text is known. Lines are offered to the music compiler first; what it
 * declines is a header statement, raw trailing bytes, or a patch or chain block read up to its
 * closing line. Patch and chain parsing write straight into the shared block, and a chain needs
 * its patch earlier in the text. Errors leave through the shared SourceText and end the
 * compilation, while its warnings pile up and are handed out after a successful run.
 */
#include "sourcecompiler.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "floattext.h"
#include "music.h"
#include "sourcetext.h"

namespace OrvexTool {

namespace {

// Compiles the header, the patches and the chains, and hands the music to MusicCompiler.
class Compiler {
public:
    // The music compiler is built from the source member, so source has to stay declared before
    // music: members are initialised in declaration order, whatever the initialiser list says.
    explicit Compiler(const std::string& fileName) : source(fileName), music(source) { }
    TrackBlock run(const std::vector<Line>& lines);
    const std::vector<std::string>& warnings() const { return source.warnings; }

private:
    // For patch and chain alike, start is the block's head line and end its closing line, which
    // the body loop leaves out.
    void patch(const std::vector<Line>& lines, size_t start, size_t end);
    void chain(const std::vector<Line>& lines, size_t start, size_t end);
    void trailing(const Line& line);

    SourceText source;
    MusicCompiler music;
    TrackBlock block;
    // Kept beside chainLine so a second chain for a channel is refused with the line of the first,
    // and so run can tell at the end which patched channels still lack one.
    bool chainSeen[channelCount] = {};
    int chainLine[channelCount] = {};
    // Head line of the patch per instrument channel, used for messages about a second patch or a
    // missing chain; meaningful once that channel has a patch.
    int patchLine[instrumentChannels] = {};
    // maskLine doubles as the "channelMask was given" flag, 0 meaning not given. Line and column
    // are kept because the mask is checked after the pass, when its token is no longer at hand.
    int maskLine = 0, maskColumn = 0;
    uint32_t givenMask = 0;
};

// Meant for one call per Compiler, since block, mask and chain state build up in members and are
// not reset. Each line must hold at least one token, as tokens[0] is read unchecked.
TrackBlock Compiler::run(const std::vector<Line>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const Token& word = line.tokens[0];
        SourceText::Cursor in{source, line, 1};
        // The music compiler gets first look at the statement, and true means it took it. A word
        // it accepts therefore never reaches the branches below.
        if (music.statement(lines, i))
            continue;
        if (word.text == "channelMask") {
            if (maskLine)
                source.fail(line, word, "channelMask is given twice");
            const Token& value = in.next("a mask");
            // Only stored here: patches may still follow this line, so the comparison with them
            // waits until the loop is over.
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
            // Leaves i on the closing line, and the loop's ++i then steps past it. Without this
            // the block's body would be read again as top-level statements.
            i = end;
        } else if (word.text == "trailing") {
            trailing(line);
        } else if (word.text == "end") {
            source.fail(line, word, "\"end\" without a block to close");
        } else {
            source.fail(line, word, "unknown statement \"" + word.text + "\"");
        }
    }

    // Bits 0..15 were set by the patch blocks themselves. With patches on channels 0 and 2 they
    // are 0x0005, so a given mask of 0x30005 passes and one of 0x30001 is refused.
    uint32_t patchBits = block.channelMask & 0xFFFFu;
    if (maskLine) {
        if ((givenMask & 0xFFFFu) != patchBits)
            source.fail(maskLine, maskColumn, "channelMask bits 0..15 must name exactly the channels with a patch");
        // Taking the given mask over whole changes only bits 16..31, as the lower half was just
        // found equal.
        block.channelMask = givenMask;
    }
    // Covers the instrument channels alone; the chains above them may be left out. It has to wait
    // for the end, since a chain comes after its patch.
    for (int channel = 0; channel < instrumentChannels; ++channel)
        if (block.hasPatch(channel) && !chainSeen[channel])
            source.fail(patchLine[channel], 1, "channel " + std::to_string(channel) + " has a patch but no chain");

    // Fetched after the loop because music lines may stand anywhere between the other statements.
    block.events = music.events();
    return block;
}

// Bytes after the event section, in hex: each word one or more pairs of digits.
void Compiler::trailing(const Line& line)
{
    // The cursor starts at token 1, past the statement's own word. In a block's body it starts at
    // 0, as the first word there already belongs to the content.
    SourceText::Cursor in{source, line, 1};
    if (in.atEnd())
        source.fail(line.number, line.endColumn, "expected bytes in hex");
    while (!in.atEnd()) {
        const Token& word = in.next("");
        if (word.text.size() % 2 || word.text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            source.fail(line, word,
                        "expected bytes in hex (pairs of digits, as in 0A FF), found \"" + word.text + "\"");
        // Two digits make one byte, and spaces between words carry no meaning: "0AFF 10" appends
        // 0x0A, 0xFF, 0x10. Several trailing lines add up in source order. The check above
        // guarantees whole pairs of hex digits, so the conversion cannot fail.
        for (size_t i = 0; i < word.text.size(); i += 2)
            block.trailing.push_back(static_cast<unsigned char>(std::stoul(word.text.substr(i, 2), nullptr, 16)));
    }
}

// Starts from the default record and overwrites what the body names, so a field that is left out
// keeps its default. Body lines may come in any order; routes are appended to their target's list
// in source order.
void Compiler::patch(const std::vector<Line>& lines, size_t start, size_t end)
{
    const Line& head = lines[start];
    SourceText::Cursor top{source, head, 1};
    const Token& channelToken = top.next("a channel 0..15");
    int channel = static_cast<int>(source.integer(head, channelToken, 0, instrumentChannels - 1, "channel"));
    if (block.hasPatch(channel))
        source.fail(head, channelToken,
                    "channel " + std::to_string(channel) + " has a patch already (line " +
                        std::to_string(patchLine[channel]) + ")");
    if (!top.atEnd())
        source.nameChannel(head, top.next(""), channel);
    top.finish();
    // Marks the channel as patched for run's closing comparison with a given channelMask.
    block.channelMask |= 1u << channel;
    patchLine[channel] = head.number;
    PatchSection& patch = block.patches[channel];
    // Has to precede the body loop, or the defaults would wipe the values it writes.
    defaultPatchRecord(patch.record);
    std::set<int> assigned;
    bool maskGiven = false;
    // Duplicates are caught by byte offset in the record, not by name. Named fields, envelope
    // parts and padding ranges share one set, so the same bytes reached under two spellings still
    // count as set twice.
    auto claim = [&](const Line& line, const Token& token, int offset, const std::string& name) {
        if (!assigned.insert(offset).second)
            source.fail(line, token, name + " is set twice");
    };

    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        SourceText::Cursor in{source, line, 0};
        const Token& first = in.peek();
        if (first.text == "route") {
            in.next("route");
            ModulationEntryRecord entry;
            const Token& sourceName = in.next("a modulation source");
            // A source code by number carries what the block holds when it is none of the nine.
            if (std::isdigit(static_cast<unsigned char>(sourceName.text[0]))) {
                // A leading digit selects the numeric form, in which the full 32-bit range is
                // accepted; a code without a name draws a warning, not an error. Anything else has
                // to be a known source name.
                entry.source =
                    static_cast<uint32_t>(source.integer(line, sourceName, 0, 0xFFFFFFFFll, "source code"));
                if (!modulationSourceName(entry.source))
                    source.warn(line, sourceName,
                                "source code " + sourceName.text +
                                    " is not a modulation source; a voice of this patch fails to start");
            } else if (!modulationSourceFromName(sourceName.text.c_str(), entry.source)) {
                source.fail(line, sourceName,
                            "unknown modulation source \"" + sourceName.text +
                                "\" (Envelope1..4, Lfo1, Lfo2, Osc1..3, or a source code)");
            }
            const Token& arrow = in.next("\"->\"");
            if (arrow.text != "->")
                source.fail(line, arrow, "expected \"->\", found \"" + arrow.text + "\"");
            const Token& target = in.next("a modulation target");
            int list = modulationTargetFromName(target.text.c_str());
            if (list < 0)
                source.fail(line, target, "unknown modulation target \"" + target.text + "\"");
            entry.depthBits = source.floatValue(line, in.next("a depth"), "a depth");
            // A route takes at most one depth source, either "by DepthN" or "depthSource N". With
            // neither, the entry keeps the value ModulationEntryRecord starts with.
            bool depthSourceGiven = false;
            while (!in.atEnd()) {
                const Token& option = in.next("");
                if (depthSourceGiven)
                    source.fail(line, option, "the depth source is given twice");
                depthSourceGiven = true;
                if (option.text == "by") {
                    const Token& depth = in.next("Depth0..Depth3");
                    if (depth.text.size() != 6 || depth.text.compare(0, 5, "Depth") != 0 || depth.text[5] < '0' ||
                        depth.text[5] > '3')
                        source.fail(line, depth, "expected Depth0..Depth3, found \"" + depth.text + "\"");
                    // The test above has pinned the word to six characters ending in 0..3, so
                    // "Depth2" gives '2' - '0' = 2.
                    entry.depthSource = static_cast<int8_t>(depth.text[5] - '0');
                } else if (option.text == "depthSource") {
                    const Token& value = in.next("a depth source");
                    // The numeric form takes any signed byte, negative ones without comment;
                    // values above 3 are kept but warned about.
                    entry.depthSource = static_cast<int8_t>(source.integer(line, value, -128, 127, "depth source"));
                    if (entry.depthSource > 3)
                        source.warn(line, value,
                                    "depth source " + value.text + " is above 3; a voice of this patch fails to start");
                } else {
                    source.fail(line, option,
                                "unexpected \"" + option.text + "\" (by DepthN or depthSource N may follow)");
                }
            }
            // The limit holds per target, not per patch, and is tested before the append so a list
            // never grows past it.
            if (patch.modulations[list].size() >= maxListEntries)
                source.fail(line, target, std::string("more than 128 routes to ") + modulationTargetNames[list]);
            patch.modulations[list].push_back(entry);
        } else if (first.text == "modulatorMask") {
            in.next("");
            if (maskGiven)
                source.fail(line, first, "modulatorMask is set twice");
            maskGiven = true;
            patch.modulatorMask =
                static_cast<uint32_t>(source.integer(line, in.next("a mask"), 0, 0xFFFFFFFFll, "a mask"));
            in.finish();
        } else if (first.text == "padding") {
            in.next("");
            const Token& offsetToken = in.next("the offset of a padding range");
            // The range check merely bounds the number; the offset must then equal the start of a
            // padding range, so one inside a range is refused.
            int64_t offset = source.integer(line, offsetToken, 0, patchRecordSize, "offset");
            const PaddingRange* range = nullptr;
            for (const PaddingRange& r : paddingRanges)
                if (r.offset == offset)
                    range = &r;
            if (!range)
                source.fail(line, offsetToken,
                            "no padding range starts at offset " + offsetToken.text + " (85, 106, 210, 221)");
            claim(line, offsetToken, range->offset, "padding " + offsetToken.text);
            // Takes exactly as many bytes as the range is long: too few fail in next or integer,
            // and finish is there for leftovers.
            for (int b = 0; b < range->size; ++b)
                patch.record[range->offset + b] =
                    static_cast<unsigned char>(source.integer(line, in.next("a byte"), 0, 255, "a byte"));
            in.finish();
        } else if (first.text == "envelopes") {
            in.next("");
            const Token& setToken = in.next("an envelope set 1..4");
            int set = static_cast<int>(source.integer(line, setToken, 1, envelopeSetCount, "envelope set"));
            if (in.atEnd())
                source.fail(line.number, line.endColumn, "expected attack, decay, sustain or release");
            // One line may set several parts, in any order, as "attack V release V"; each is
            // claimed on its own, so the rest can follow on another line.
            while (!in.atEnd()) {
                const Token& part = in.next("");
                int p = 0;
                // p ends as the index of the matching name, or 4 when none matches.
                while (p < 4 && part.text != envelopePartNames[p])
                    ++p;
                if (p == 4)
                    source.fail(line, part, "expected attack, decay, sustain or release, found \"" + part.text + "\"");
                claim(line, part, envelopeOffset(set, p), "envelopes " + std::to_string(set) + " " + part.text);
                uint32_t bits = source.floatValue(line, in.next("a value"), "a value");
                // Floats travel as their 32-bit pattern and are copied bytewise, which needs no
                // alignment of the offset and leaves the bits as floatValue gave them.
                std::memcpy(patch.record + envelopeOffset(set, p), &bits, 4);
            }
        } else {
            // Plain fields come as name and value pairs, any number to a line.
            while (!in.atEnd()) {
                const Token& name = in.next("");
                const PatchField* field = findPatchField(name.text.c_str());
                if (!field)
                    source.fail(line, name, "unknown patch field \"" + name.text + "\"");
                claim(line, name, field->offset, name.text);
                const Token& value = in.next("a value");
                unsigned char* at = patch.record + field->offset;
                // The field's kind decides how many bytes are written: four for a float, one for a
                // flag, four for everything else.
                if (field->kind == FieldKind::Float) {
                    uint32_t bits = source.floatValue(line, value, "a value");
                    std::memcpy(at, &bits, 4);
                } else if (field->kind == FieldKind::Flag) {
                    if (value.text == "on")
                        *at = 1;
                    else if (value.text == "off")
                        *at = 0;
                    else
                        *at = static_cast<unsigned char>(
                            source.integer(line, value, 0, 255, "a flag (on, off or 0..255)"));
                } else {
                    int named;
                    int32_t v;
                    // Names of the field's kind are tried first; a word that is not one must be a
                    // whole number, and the full signed 32-bit range is let through.
                    if (kindValueFromName(field->kind, value.text.c_str(), named))
                        v = named;
                    else
                        v = static_cast<int32_t>(source.integer(line, value, INT32_MIN, INT32_MAX, "a whole number"));
                    std::memcpy(at, &v, 4);
                }
            }
        }
    }
    // Waits until the body is read because the mask is worked out from the finished patch. A
    // modulatorMask line wins, even when its value is 0.
    if (!maskGiven)
        patch.modulatorMask = sourcesOf(patch);
}

// Works in stages: the body creates nodes and collects inputs as text, then the inputs are
// resolved, the input counts and first node checked, and the labels passed to the music compiler.
void Compiler::chain(const std::vector<Line>& lines, size_t start, size_t end)
{
    const Line& head = lines[start];
    SourceText::Cursor top{source, head, 1};
    const Token& channelToken = top.next("a chain 0..21");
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

    // An input seen while reading, kept with its token until all labels are known, so a node may
    // name one defined further down. The pointers lead into lines, which must stay unchanged
    // meanwhile.
    struct PendingInput {
        size_t node;
        const Line* line;
        const Token* token;
    };
    std::vector<PendingInput> pending;
    std::map<std::string, size_t> labels;
    // assigned, nodeLines and controllersGiven run parallel to chain.nodes, so each new node has
    // to append to all of them.
    std::vector<std::set<int>> assigned;
    std::vector<const Line*> nodeLines;
    std::vector<bool> controllersGiven;

    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        SourceText::Cursor in{source, line, 0};
        // A line opening with a node type starts a new node; any other line goes on with the
        // latest one. Parameters may thus follow on the type's own line or on later lines.
        const NodeKind* kind = nodeKindByWord(in.peek().text.c_str());
        if (kind) {
            const Token& typeToken = in.next("");
            if (chain.nodes.size() >= maxChainNodes)
                source.fail(line, typeToken, "more than 64 nodes in chain " + std::to_string(channel));
            const Token& label = in.next("a label for the node");
            const std::string& l = label.text;
            if (!(std::isalpha(static_cast<unsigned char>(l[0])) || l[0] == '_') ||
                l.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                    std::string::npos)
                source.fail(line, label, "expected a label (a letter, then letters, digits or _), found \"" + l + "\"");
            // The label maps to the index the node is about to get, so this must run before the
            // push_back: the first node's label gets 0.
            if (!labels.emplace(l, chain.nodes.size()).second)
                source.fail(line, label, "the label \"" + l + "\" is used twice in chain " + std::to_string(channel));
            NodeRecord node;
            node.type = kind->type;
            // A channel node reads its own chain's channel unless a parameter names another.
            if (kind->type == typeChannel)
                node.channelIndex = static_cast<uint8_t>(channel);
            // Fills every float parameter with its default, so later writes by index find the
            // element in place.
            for (int p = 0; p < kind->floatCount; ++p)
                node.parameterBits.push_back(floatBits(kind->defaults[p]));
            chain.nodes.push_back(node);
            assigned.emplace_back();
            nodeLines.push_back(&line);
            controllersGiven.push_back(false);
        } else if (chain.nodes.empty()) {
            source.fail(line, in.peek(),
                        "expected a node type (mix, channel, distortion, reverb, tapeecho, compressor, "
                        "decimator), found \"" +
                            in.peek().text + "\"");
        }
        size_t n = chain.nodes.size() - 1;
        // Looked up afresh for each line, since adding a node may move the vector's storage and
        // leave an older reference dangling. The kind lookup cannot miss here, as the type came
        // from a NodeKind.
        NodeRecord& node = chain.nodes[n];
        const NodeKind& nodeKind = *nodeKindByType(node.type);
        while (!in.atEnd()) {
            const Token& name = in.next("");
            if (name.text == "<-") {
                const Token& input = in.next("an input (a label or a node index)");
                if (node.inputs.size() >= 255)
                    source.fail(line, input, "more than 255 inputs");
                // The 0 is a placeholder that reserves the slot; the loop over pending overwrites
                // it with the real index.
                node.inputs.push_back(0);
                pending.push_back({n, &line, &input});
                continue;
            }
            if (name.text == "controllers") {
                if (controllersGiven[n])
                    source.fail(line, name, "controllers is set twice");
                controllersGiven[n] = true;
                const Token& value = in.next("the first controller 0..128");
                node.firstControllerIndex =
                    static_cast<uint8_t>(source.integer(line, value, 0, maxControllerIndex, "first controller"));
                continue;
            }
            int p = nodeParameterIndex(nodeKind, name.text.c_str());
            if (p < 0)
                source.fail(line, name,
                            "a " + std::string(nodeKind.word) + " node has no parameter \"" + name.text + "\"");
            if (!assigned[n].insert(p).second)
                source.fail(line, name, name.text + " is set twice");
            // Channel nodes hold no float here: whichever parameter name was accepted, its value
            // goes to channelIndex.
            if (nodeKind.type == typeChannel) {
                node.channelIndex = static_cast<uint8_t>(
                    source.integer(line, in.next("a channel index 0..21"), 0, channelCount - 1, "channel index"));
            } else if (nodeKind.type == typeMix && p == mixSendsIndex) {
                int count = 0;
                uint32_t bits;
                // Takes numbers until one fails to parse, the line ends or mixSendCount is
                // reached. Two numbers followed by a parameter name set the first two sends, leave
                // the others at their defaults, and hand the name back to the outer loop.
                while (!in.atEnd() && count < mixSendCount && parseFloatText(in.peek().text, bits)) {
                    node.parameterBits[mixSendsIndex + count++] = bits;
                    in.next("");
                }
                // Reached when no level could be read; the call is made for the error it reports,
                // and its result is dropped.
                if (count == 0)
                    source.floatValue(line, in.next("send levels"), "a send level");
            } else {
                node.parameterBits[p] = source.floatValue(line, in.next("a value"), "a value");
            }
        }
    }

    for (const PendingInput& input : pending) {
        NodeRecord& node = chain.nodes[input.node];
        // The slot is the number of earlier pending entries for the same node, which matches the
        // order the placeholders were pushed. For entries of nodes 1, 2, 1 the third finds one
        // before it and fills slot 1 of node 1.
        size_t slot = 0;
        for (const PendingInput& other : pending) {
            if (&other == &input)
                break;
            if (other.node == input.node)
                ++slot;
        }
        const std::string& t = input.token->text;
        size_t index;
        // Labels cannot begin with a digit, so the first character settles whether this is an
        // index or a label.
        if (t[0] >= '0' && t[0] <= '9')
            index = static_cast<size_t>(source.integer(*input.line, *input.token, 0, 255, "a node index"));
        else {
            auto found = labels.find(t);
            if (found == labels.end())
                source.fail(*input.line, *input.token, "no node \"" + t + "\" in chain " + std::to_string(channel));
            index = found->second;
        }
        // Can fail only for a numeric index, as labels map to existing nodes. Passing it also
        // keeps the value within the byte it is stored in, given the limit on nodes per chain.
        if (index >= chain.nodes.size())
            source.fail(*input.line, *input.token,
                        "chain " + std::to_string(channel) + " has no node " + std::to_string(index));
        node.inputs[slot] = static_cast<uint8_t>(index);
    }
    for (size_t n = 0; n < chain.nodes.size(); ++n) {
        const NodeRecord& node = chain.nodes[n];
        std::string word = nodeKindByType(node.type)->word;
        // A channel node is a source and takes no input; every other type takes one. Too many
        // inputs is an error, too few just a warning, so such a chain still compiles.
        size_t wanted = node.type == typeChannel ? 0 : 1;
        if (node.inputs.size() > wanted)
            source.fail(*nodeLines[n], nodeLines[n]->tokens[0],
                        "a " + word + " node takes " + (wanted ? "one input (<- LABEL)" : "no input"));
        if (node.inputs.size() < wanted)
            source.warn(*nodeLines[n], nodeLines[n]->tokens[0],
                        "a " + word + " node without its input (<- LABEL) fails as the engine renders its first block");
    }
    // An empty chain passes; otherwise node 0 must be the mix node.
    if (!chain.nodes.empty() && chain.nodes[0].type != typeMix)
        source.fail(*nodeLines[0], nodeLines[0]->tokens[0], "the first node of a chain must be its mix node");
    // Done once the chain is complete, because a controllers entry may come on any line of a node.
    // The map yields labels in sorted order, not node order.
    for (const auto& label : labels) {
        const NodeRecord& node = chain.nodes[label.second];
        music.nodeControllers(label.first, *nodeKindByType(node.type), node.firstControllerIndex);
    }
}

} // namespace

// Each call uses a fresh Compiler. The caller's warnings are replaced, not appended to, and only
// on success: an error thrown by run leaves them untouched. A null pointer means they are not
// wanted.
TrackBlock compileSource(const std::string& text, const std::string& fileName, std::vector<std::string>* warnings)
{
    Compiler compiler(fileName);
    TrackBlock block = compiler.run(splitLines(text));
    if (warnings)
        *warnings = compiler.warnings();
    return block;
}

} // namespace OrvexTool
