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
    for (int code = 0; kindValueName(kind, code); ++code)
        names.push_back(kindValueName(kind, code));
    return names;
}

// Every word that may start a line of a patch.
std::vector<std::string> patchWords()
{
    std::vector<std::string> words = {"route", "envelopes", "modulatorMask", "padding"};
    for (const PatchField& field : patchFields())
        words.push_back(field.name);
    return words;
}

std::vector<std::string> namesOf(const char* const* names, int count)
{
    return std::vector<std::string>(names, names + count);
}

} // namespace

void compilePatch(const SourceText& source, const std::vector<Line>& lines, size_t start, size_t end,
                  PatchSection& patch)
{
    defaultPatchRecord(patch.record);
    // Where each float was given: whether a resonance or a release breaks playback depends
    // on the filter mode and the routes, so those are checked once the whole patch is read.
    struct Given {
        const Line* line = nullptr;
        const Token* token = nullptr;
        std::string name;
        uint32_t bits = 0;
    };
    std::map<int, Given> given;
    std::set<int> assigned;
    bool maskGiven = false;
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
                entry.source =
                    static_cast<uint32_t>(source.integer(line, sourceName, 0, 0xFFFFFFFFll, "source code"));
                if (!modulationSourceName(entry.source))
                    source.warn(line, sourceName,
                                "source code " + sourceName.text +
                                    " is not a modulation source; a voice of this patch fails to start");
            } else if (!modulationSourceFromName(sourceName.text.c_str(), entry.source)) {
                std::vector<std::string> sources;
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
            entry.depthBits = quantityValue(source, line, in.next("a depth"), routeDepthQuantity(target.text),
                                            "a route's depth to " + target.text);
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
                    entry.depthSource = static_cast<int8_t>(depth.text[5] - '0');
                } else if (option.text == "depthSource") {
                    const Token& value = in.next("a depth source");
                    entry.depthSource = static_cast<int8_t>(source.integer(line, value, -128, 127, "depth source"));
                    if (entry.depthSource > 3)
                        source.warn(line, value,
                                    "depth source " + value.text + " is above 3; a voice of this patch fails to start");
                } else {
                    source.fail(line, option,
                                "unexpected \"" + option.text + "\" (by DepthN or depthSource N may follow)");
                }
            }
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
            int64_t offset = source.integer(line, offsetToken, 0, patchRecordSize, "offset");
            const PaddingRange* range = nullptr;
            std::string starts;
            for (const PaddingRange& r : paddingRanges()) {
                if (r.offset == offset)
                    range = &r;
                starts += (starts.empty() ? "" : ", ") + std::to_string(r.offset);
            }
            if (!range)
                source.fail(line, offsetToken,
                            "no padding range starts at offset " + offsetToken.text + " (" + starts + ")");
            claim(line, offsetToken, range->offset, "padding " + offsetToken.text);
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
            while (!in.atEnd()) {
                const Token& part = in.next("");
                int p = 0;
                while (p < 4 && part.text != envelopePartNames[p])
                    ++p;
                if (p == 4)
                    source.fail(line, part,
                                "expected attack, decay, sustain or release, found \"" + part.text + "\"" +
                                    didYouMean(part.text, namesOf(envelopePartNames, 4)));
                claim(line, part, envelopeOffset(set, p), "envelopes " + std::to_string(set) + " " + part.text);
                const Token& value = in.next("a value");
                uint32_t bits = quantityValue(source, line, value, patchFieldQuantity(part.text),
                                              "envelopes " + std::to_string(set) + " " + part.text);
                std::memcpy(patch.record + envelopeOffset(set, p), &bits, 4);
                warnOutsideLimits(source, line, value, "envelopes " + std::to_string(set) + " " + part.text, bits,
                                  *patchFieldLimits(envelopeOffset(set, p)));
                given[envelopeOffset(set, p)] = {&line, &value, "envelopes " + std::to_string(set) + " " + part.text,
                                                 bits};
            }
        } else {
            while (!in.atEnd()) {
                const Token& name = in.next("");
                const PatchField* field = findPatchField(name.text.c_str());
                if (!field)
                    source.fail(line, name, "unknown patch field \"" + name.text + "\"" + didYouMean(name.text, patchWords()));
                claim(line, name, field->offset, name.text);
                const Token& value = in.next("a value");
                unsigned char* at = patch.record + field->offset;
                if (field->kind == FieldKind::Float) {
                    uint32_t bits = quantityValue(source, line, value, patchFieldQuantity(field->name), field->name);
                    std::memcpy(at, &bits, 4);
                    if (const FieldLimits* limits = patchFieldLimits(field->offset))
                        warnOutsideLimits(source, line, value, field->name, bits, *limits);
                    given[field->offset] = {&line, &value, field->name, bits};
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
                    const char c = value.text[0];
                    const bool number = std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+';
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
                    std::memcpy(at, &v, 4);
                }
            }
        }
    }
    if (!maskGiven)
        patch.modulatorMask = sourcesOf(patch);

    auto warnIf = [&](bool breaks, int offset, const FieldLimits& limits) {
        auto found = given.find(offset);
        if (breaks && found != given.end() && std::isfinite(bitsFloat(found->second.bits)))
            warnOutsideLimits(source, *found->second.line, *found->second.token, found->second.name,
                              found->second.bits, limits);
    };
    // Mode 0 runs no filter; 1 and below, the first only.
    int32_t mode;
    std::memcpy(&mode, patch.record + findPatchField("filterMode")->offset, 4);
    warnIf(mode != 0, findPatchField("filter1Resonance")->offset, resonanceLimits);
    warnIf(mode >= 2, findPatchField("filter2Resonance")->offset, resonanceLimits);
    for (int set = 1; set <= envelopeSetCount; ++set) {
        uint32_t envelope = 0;
        modulationSourceFromName(("Envelope" + std::to_string(set)).c_str(), envelope);
        bool drivesAmplitude = false;
        for (const ModulationEntryRecord& entry : patch.modulations[modulationTargetFromName("Amplitude")])
            drivesAmplitude = drivesAmplitude || entry.source == envelope;
        warnIf(drivesAmplitude, envelopeOffset(set, 3), releaseLimits);
    }
}


} // namespace OrvexTool
