/*
 * Fills a patch section from the lines of its block, starting from a default record that each line
 * then overwrites in part. A line goes to the handler of its first word or, failing that, is read
 * as pairs of field name and value. Fields, envelopes and padding claim their record offset before
 * writing, so a second write to the same one is an error, while routes are appended to the list of
 * their target. Checks that need the whole patch wait for finish(), which has to run after the
 * last line.
 */
#include "compiler/patchcompiler.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "format/didyoumean.h"
#include "format/fieldlimits.h"
#include "format/floattext.h"
#include "format/sourceunits.h"

namespace OrvexTool {

namespace {

// What the values of an enumerated field are, for messages.
const char* kindWord(FieldKind kind)
{
    // Kinds without a case of their own fall through to the filter output wording, so a new
    // enumerated kind needs a case here. Callers pass enumerated kinds, never floats, flags or
    // plain integers.
    switch (kind) {
    case FieldKind::OscWaveform:
        return "oscillator waveform";
    case FieldKind::LfoWaveform:
        return "LFO waveform";
    case FieldKind::FilterMode:
        return "filter mode";
    default:
        return "filter output";
    }
}

// The names of an enumerated field's values, in code order.
std::vector<std::string> kindNames(FieldKind kind)
{
    std::vector<std::string> names;
    // The walk ends at the first code without a name, so it relies on the codes running from 0
    // without gaps.
    for (int code = 0; kindValueName(kind, code); ++code)
        names.push_back(kindValueName(kind, code));
    return names;
}

std::vector<std::string> namesOf(const char* const* names, int count)
{
    return std::vector<std::string>(names, names + count);
}

// Reads the lines of one patch block into its section. A line starts with the word of one
// of its statements (route, modulatorMask, padding, envelopes) or is a run of NAME VALUE
// pairs of the record's fields.
class PatchReader {
public:
    PatchReader(const SourceText& source, PatchSection& patch) : source(source), patch(patch)
    {
        // Fields that no line sets keep these defaults. This has to happen before the first
        // read(), or it would wipe what that line stored.
        defaultPatchRecord(patch.record);
    }

    void read(const Line& line);

    // The mask, when no line gave it, and the warnings that depend on the whole patch.
    void finish();

private:
    // Pairs a leading word with the member that reads the rest of its line. A new kind of line
    // needs an entry in the table and its handler.
    struct Statement {
        const char* word;
        void (PatchReader::*read)(SourceText::Cursor& in);
    };
    static const Statement statements[];

    void route(SourceText::Cursor& in);
    void mask(SourceText::Cursor& in);
    void padding(SourceText::Cursor& in);
    void envelopes(SourceText::Cursor& in);
    void fields(SourceText::Cursor& in);

    int8_t depthSource(SourceText::Cursor& in);
    void floatValue(const Line& line, const Token& value, int offset, const std::string& name, Quantity quantity,
                    const FieldLimits* limits);
    // Every word that may start a line of a patch, for suggestions.
    static std::vector<std::string> words();
    // Keyed by record offset and not by name, so two statements that reach the same field by
    // different spellings collide as well.
    void claim(const Line& line, const Token& token, int offset, const std::string& name)
    {
        if (!assigned.insert(offset).second)
            source.fail(line, token, name + " is set twice");
    }

    const SourceText& source;
    PatchSection& patch;
    // Where each float was given: whether a resonance or a release breaks playback depends
    // on the filter mode and the routes, so those are checked once the whole patch is read.
    struct Given {
        // These point into the caller's lines, which must stay alive and unmoved until finish()
        // has run; compilePatch() runs it before it returns.
        const Line* line = nullptr;
        const Token* token = nullptr;
        std::string name;
        uint32_t bits = 0;
    };
    std::map<int, Given> given;
    // Offsets written by any line, padding included, whereas given holds floats alone.
    std::set<int> assigned;
    bool maskGiven = false;
};

const PatchReader::Statement PatchReader::statements[] = {
    {"route", &PatchReader::route},
    {"modulatorMask", &PatchReader::mask},
    {"padding", &PatchReader::padding},
    {"envelopes", &PatchReader::envelopes},
};

std::vector<std::string> PatchReader::words()
{
    // Built anew on each call, which happens just when an unknown word is about to be reported.
    std::vector<std::string> known;
    for (const Statement& statement : statements)
        known.push_back(statement.word);
    for (const PatchField& field : patchFields())
        known.push_back(field.name);
    return known;
}

void PatchReader::read(const Line& line)
{
    SourceText::Cursor in{source, line, 0};
    // The first word is peeked at and consumed only on a match, because for a line of fields it is
    // already the first field name. An unknown word therefore ends up in fields(), which reports
    // it.
    for (const Statement& statement : statements)
        if (in.peek().text == statement.word) {
            in.next("");
            (this->*statement.read)(in);
            return;
        }
    fields(in);
}

void PatchReader::route(SourceText::Cursor& in)
{
    const Line& line = in.line;
    ModulationEntryRecord entry;
    const Token& sourceName = in.next("a modulation source");
    // A source code by number carries what the block holds when it is none of the nine.
    if (std::isdigit(static_cast<unsigned char>(sourceName.text[0]))) {
        entry.source = static_cast<uint32_t>(source.integer(line, sourceName, 0, 0xFFFFFFFFll, "source code"));
        if (!modulationSourceName(entry.source))
            source.warn(line, sourceName,
                        "source code " + sourceName.text +
                            " is not a modulation source; a voice of this patch fails to start");
    } else if (!modulationSourceFromName(sourceName.text.c_str(), entry.source)) {
        std::vector<std::string> sources;
        // Each named source is a single bit, so the codes tried are 1, 2, 4 and so on, up to the
        // first bit without a name.
        for (int bit = 0; modulationSourceName(1u << bit); ++bit)
            sources.push_back(modulationSourceName(1u << bit));
        source.fail(line, sourceName,
                    "unknown modulation source \"" + sourceName.text +
                        "\" (Envelope1..4, Lfo1, Lfo2, Osc1..3, or a source code)" +
                        didYouMean(sourceName.text, sources));
    }
    const Token& arrow = in.next("\"->\"");
    if (arrow.text != "->")
        source.fail(line, arrow, "expected \"->\", found \"" + arrow.text + "\"");
    const Token& target = in.next("a modulation target");
    int list = modulationTargetFromName(target.text.c_str());
    if (list < 0)
        source.fail(line, target,
                    "unknown modulation target \"" + target.text + "\"" +
                        didYouMean(target.text, namesOf(modulationTargetNames, modulationListCount)));
    // The units a depth may be written in depend on the target, which is why the target is
    // resolved first.
    entry.depthBits = quantityValue(source, line, in.next("a depth"), routeDepthQuantity(target.text),
                                    "a route's depth to " + target.text);
    // Without an option the entry keeps its initial depth source. No finish() is needed here:
    // depthSource() refuses anything that follows the option.
    if (!in.atEnd())
        entry.depthSource = depthSource(in);
    // Checked before the append, so a list never grows past maxListEntries. Routes that repeat the
    // same source and target are kept as separate entries.
    if (patch.modulations[list].size() >= maxListEntries)
        source.fail(line, target, std::string("more than 128 routes to ") + modulationTargetNames[list]);
    patch.modulations[list].push_back(entry);
}

// "by DepthN" or "depthSource N", the one option a route may end with.
int8_t PatchReader::depthSource(SourceText::Cursor& in)
{
    const Line& line = in.line;
    const Token& option = in.next("");
    int8_t depth = -1;
    if (option.text == "by") {
        const Token& name = in.next("Depth0..Depth3");
        // The length must match exactly: Depth2 gives 2, while Depth10 has seven characters and is
        // refused.
        if (name.text.size() != 6 || name.text.compare(0, 5, "Depth") != 0 || name.text[5] < '0' ||
            name.text[5] > '3')
            source.fail(line, name, "expected Depth0..Depth3, found \"" + name.text + "\"");
        depth = static_cast<int8_t>(name.text[5] - '0');
    } else if (option.text == "depthSource") {
        const Token& value = in.next("a depth source");
        // A number may be anything the signed byte can hold, so that unusual stored values can be
        // written; those above 3 draw a warning and are still kept.
        depth = static_cast<int8_t>(source.integer(line, value, -128, 127, "depth source"));
        if (depth > 3)
            source.warn(line, value,
                        "depth source " + value.text + " is above 3; a voice of this patch fails to start");
    } else {
        source.fail(line, option, "unexpected \"" + option.text + "\" (by DepthN or depthSource N may follow)");
    }
    if (!in.atEnd())
        source.fail(line, in.next(""), "the depth source is given twice");
    return depth;
}

void PatchReader::mask(SourceText::Cursor& in)
{
    const Line& line = in.line;
    // A separate flag is needed because 0 is a valid mask and cannot stand for "not given".
    // finish() reads it too, to decide whether to derive the mask.
    if (maskGiven)
        source.fail(line, line.tokens[0], "modulatorMask is set twice");
    maskGiven = true;
    patch.modulatorMask = static_cast<uint32_t>(source.integer(line, in.next("a mask"), 0, 0xFFFFFFFFll, "a mask"));
    in.finish();
}

void PatchReader::padding(SourceText::Cursor& in)
{
    const Line& line = in.line;
    const Token& offsetToken = in.next("the offset of a padding range");
    int64_t offset = source.integer(line, offsetToken, 0, patchRecordSize, "offset");
    const PaddingRange* range = nullptr;
    std::string starts;
    // The offset must be the start of a range, not a place inside one. The same pass collects
    // every start for the error message.
    for (const PaddingRange& r : paddingRanges()) {
        if (r.offset == offset)
            range = &r;
        starts += (starts.empty() ? "" : ", ") + std::to_string(r.offset);
    }
    if (!range)
        source.fail(line, offsetToken, "no padding range starts at offset " + offsetToken.text + " (" + starts + ")");
    claim(line, offsetToken, range->offset, "padding " + offsetToken.text);
    // One byte is read for each byte of the range, and finish() then checks that the line ends
    // there.
    for (int b = 0; b < range->size; ++b)
        patch.record[range->offset + b] =
            static_cast<unsigned char>(source.integer(line, in.next("a byte"), 0, 255, "a byte"));
    in.finish();
}

void PatchReader::envelopes(SourceText::Cursor& in)
{
    const Line& line = in.line;
    const Token& setToken = in.next("an envelope set 1..4");
    int set = static_cast<int>(source.integer(line, setToken, 1, envelopeSetCount, "envelope set"));
    // Without this check a set number on its own would pass silently, since the loop below would
    // not run.
    if (in.atEnd())
        source.fail(line.number, line.endColumn, "expected attack, decay, sustain or release");
    while (!in.atEnd()) {
        const Token& part = in.next("");
        // p ends as the index of the part's name, which envelopeOffset() takes; finish() relies on
        // index 3 being release.
        int p = 0;
        while (p < 4 && part.text != envelopePartNames[p])
            ++p;
        if (p == 4)
            source.fail(line, part,
                        "expected attack, decay, sustain or release, found \"" + part.text + "\"" +
                            didYouMean(part.text, namesOf(envelopePartNames, 4)));
        const std::string name = "envelopes " + std::to_string(set) + " " + part.text;
        const int offset = envelopeOffset(set, p);
        claim(line, part, offset, name);
        floatValue(line, in.next("a value"), offset, name, patchFieldQuantity(part.text), patchFieldLimits(offset));
    }
}

void PatchReader::fields(SourceText::Cursor& in)
{
    const Line& line = in.line;
    while (!in.atEnd()) {
        const Token& name = in.next("");
        const PatchField* field = findPatchField(name.text.c_str());
        if (!field)
            source.fail(line, name, "unknown patch field \"" + name.text + "\"" + didYouMean(name.text, words()));
        const int offset = static_cast<int>(field->offset);
        // Claimed before the value is read, so a repeated field is reported at its name even if
        // its second value is malformed.
        claim(line, name, offset, name.text);
        const Token& value = in.next("a value");
        unsigned char* at = patch.record + offset;
        if (field->kind == FieldKind::Float) {
            floatValue(line, value, offset, field->name, patchFieldQuantity(field->name), patchFieldLimits(offset));
        } else if (field->kind == FieldKind::Flag) {
            // A flag takes one byte. Numbers other than 0 and 1 are stored unchanged.
            if (value.text == "on")
                *at = 1;
            else if (value.text == "off")
                *at = 0;
            else
                *at = static_cast<unsigned char>(source.integer(line, value, 0, 255, "a flag (on, off or 0..255)"));
        } else {
            int named;
            int32_t v;
            const char c = value.text[0];
            const bool number = std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+';
            // Names are tried before numbers. A whole-number field whose name contains "Transpose"
            // is read as semitones, and an enumerated field also takes a bare code, which need not
            // have a name.
            if (kindValueFromName(field->kind, value.text.c_str(), named))
                v = named;
            else if (field->kind == FieldKind::Int)
                v = static_cast<int32_t>(std::strstr(field->name, "Transpose")
                                             ? wholeSemitones(source, line, value, field->name)
                                             : source.integer(line, value, INT32_MIN, INT32_MAX, "a whole number"));
            else if (number)
                v = static_cast<int32_t>(source.integer(line, value, INT32_MIN, INT32_MAX, "a code"));
            else
                source.fail(line, value,
                            "unknown " + std::string(kindWord(field->kind)) + " \"" + value.text + "\" (" +
                                nameList(kindNames(field->kind)) + ", or a code)" +
                                didYouMean(value.text, kindNames(field->kind)));
            // The record is an array of bytes, so the value is copied in and not assigned through
            // a cast pointer, which could be misaligned.
            std::memcpy(at, &v, 4);
        }
    }
}

// Stores the float at `offset` (a plain number, or one in the quantity's units) and warns
// when it is outside its limits (null: the reserved float, which has none).
void PatchReader::floatValue(const Line& line, const Token& value, int offset, const std::string& name,
                             Quantity quantity, const FieldLimits* limits)
{
    // The value travels as its bit pattern, so what is stored and later checked is exactly what
    // was read.
    uint32_t bits = quantityValue(source, line, value, quantity, name);
    std::memcpy(patch.record + offset, &bits, 4);
    if (limits)
        warnOutsideLimits(source, line, value, name, bits, *limits);
    given[offset] = {&line, &value, name, bits};
}

void PatchReader::finish()
{
    // Routes may stand on any line, so their sources can be combined only once all lines are read.
    // A mask that was given is kept even if it differs from the routes.
    if (!maskGiven)
        patch.modulatorMask = sourcesOf(patch);

    // Looks at floats that a line gave; a default draws no warning, as it has no place in the
    // source to point at. Values that are not finite are passed over.
    auto warnIf = [&](bool breaks, int offset, const FieldLimits& limits) {
        auto found = given.find(offset);
        if (breaks && found != given.end() && std::isfinite(bitsFloat(found->second.bits)))
            warnOutsideLimits(source, *found->second.line, *found->second.token, found->second.name,
                              found->second.bits, limits);
    };
    auto offsetOf = [](const char* name) { return static_cast<int>(findPatchField(name)->offset); };
    // Mode 0 runs no filter; 1 and below, the first only.
    int32_t mode;
    // Read back from the record, so the default mode counts when no line sets one. Mode 1 checks
    // the first resonance alone, mode 2 both, and a negative mode the first.
    std::memcpy(&mode, patch.record + offsetOf("filterMode"), 4);
    warnIf(mode != 0, offsetOf("filter1Resonance"), resonanceLimits);
    warnIf(mode >= 2, offsetOf("filter2Resonance"), resonanceLimits);
    for (int set = 1; set <= envelopeSetCount; ++set) {
        uint32_t envelope = 0;
        modulationSourceFromName(("Envelope" + std::to_string(set)).c_str(), envelope);
        bool drivesAmplitude = false;
        // An envelope's release is checked against releaseLimits only if a route takes that
        // envelope to Amplitude. The comparison is on the whole source code, so a numeric code
        // that combines several bits does not count.
        for (const ModulationEntryRecord& entry : patch.modulations[modulationTargetFromName("Amplitude")])
            drivesAmplitude = drivesAmplitude || entry.source == envelope;
        warnIf(drivesAmplitude, envelopeOffset(set, 3), releaseLimits);
    }
}

} // namespace

void compilePatch(const SourceText& source, const std::vector<Line>& lines, size_t start, size_t end,
                  PatchSection& patch)
{
    // The constructor writes the defaults, each line between the block's first and last overwrites
    // its part, and finish() settles what depends on all of them.
    PatchReader reader(source, patch);
    for (size_t i = start + 1; i < end; ++i)
        reader.read(lines[i]);
    reader.finish();
}

} // namespace OrvexTool
