// The track source format: float notation, defaults against the engine's own, compile and
// dump round trips of the repository's sources, the music's timing and the compile errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>

#include "blockfixtures.h"
#include "format/floattext.h"
#include "liborvex/effects/effectcompressor.h"
#include "liborvex/effects/effectdecimator.h"
#include "liborvex/effects/effectdistortion.h"
#include "liborvex/effects/effectreverb.h"
#include "liborvex/effects/effecttapeecho.h"
#include "liborvex/effects/channelmix.h"
#include "liborvex/effects/noderegistry.h"
#include "liborvex/track/patch.h"
#include "compiler/sourcecompiler.h"
#include "format/sourcewriter.h"

using namespace OrvexTool;

namespace {

// Goes all the way from source text to block bytes, so round trips can compare files rather than
// structures. The name t.orvex only appears in messages.
std::vector<unsigned char> compileBytes(const std::string& text) { return writeBlock(compileSource(text, "t.orvex")); }

// Returns the message of the SourceError that compileSource throws, or "(compiled)" when there is
// none, a text that contains no expected message and so fails the caller's search. Exceptions of
// other types are not caught and fail the test.
std::string compileError(const std::string& text)
{
    try {
        compileSource(text, "t.orvex");
    } catch (const SourceError& fault) {
        return fault.what();
    }
    return "(compiled)";
}

// A source with one playable channel, for tests that only care about the music.
const std::string channel0 = "patch 0\n route Envelope1 -> Amplitude 1\nend\nchain 0\n mix out <- v\n channel v\nend\n";

// Puts the music after a patch and a chain for channel 0 and returns the merged events. The steps
// in them are differences between neighbours, not absolute times.
std::vector<EventRecord> musicOf(const std::string& music) { return compileSource(channel0 + music, "t.orvex").events; }

} // namespace

TEST(FloatText, EveryKindOfBitPatternReadsBack)
{
    // The list covers both zeros, the smallest denormal and the largest negative one, the largest
    // finite value, both infinities, and NaNs of either sign, quiet and signalling, with different
    // payloads.
    const uint32_t patterns[] = {0x00000000, 0x80000000, 0x3F800000, 0x3DCCCCCD, 0x00000001, 0x807FFFFF,
                                 0x7F7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7F800001,
                                 0x7FA00000, 0xFFFFFFFF, 0x3EB33333, 0x4B7FFFFF};
    for (uint32_t bits : patterns) {
        uint32_t back = 0;
        std::string text = floatText(bits);
        ASSERT_TRUE(parseFloatText(text, back)) << text;
        // The bits are compared because a NaN does not equal itself and -0 equals 0, so a
        // comparison of floats would miss or invent differences.
        EXPECT_EQ(back, bits) << text;
    }
    EXPECT_EQ(floatText(0.35f), "0.35");
    EXPECT_EQ(floatText(-0.0f), "-0");
    EXPECT_EQ(floatText(440.0f), "440"); // whole numbers in full, not 4.4e+02
    EXPECT_EQ(floatText(-16777215.0f), "-16777215");
    EXPECT_EQ(floatText(1e10f), "1e+10");
    // A NaN other than the plain 7FC00000 is written with its bits in hex; otherwise its payload
    // would be lost on the way through the source.
    EXPECT_EQ(floatText(0x7FA00000u), "nan:7FA00000");
    EXPECT_EQ(floatText(0x7FC00000u), "nan");
}

TEST(FloatText, RejectsWhatIsNotAFloatOfTheNotation)
{
    uint32_t bits;
    // Each text fails for its own reason: 1e39 is beyond the largest float of about 3.4e38,
    // nan:00000001 gives bits that are not a NaN, 1.5s carries a unit, and "1e" and "nan:" stop
    // before their digits.
    for (const char* text : {"", "abc", "1e39", "-1e39", "0x10", "1.5s", "nan:00000001", "nan:", "1e", ".", "infinity"})
        EXPECT_FALSE(parseFloatText(text, bits)) << text;
}

TEST(TrackFields, PatchDefaultsAndOffsetsAreTheEngines)
{
    unsigned char ours[patchRecordSize];
    defaultPatchRecord(ours);
    Orvex::PatchRecord engine;
    // The whole record is compared, padding included, so a default block built by the tool is the
    // same bytes as the engine's own record.
    EXPECT_EQ(std::memcmp(ours, &engine, patchRecordSize), 0);
    EXPECT_EQ(findPatchField("glideFactor")->offset, offsetof(Orvex::PatchRecord, glideFactor));
    EXPECT_EQ(findPatchField("mono")->offset, offsetof(Orvex::PatchRecord, mono));
    EXPECT_EQ(findPatchField("lfo2Waveform")->offset, offsetof(Orvex::PatchRecord, lfo2Waveform));
    // Sets count from 1 and parts from 0. A set is four floats, 16 bytes, so part 2 of set 3 lies
    // at 2 * 16 + 2 * 4 = 40 bytes into the envelopes.
    EXPECT_EQ(envelopeOffset(3, 2), static_cast<int>(offsetof(Orvex::PatchRecord, envelopes) + 2 * 16 + 8));

    // The floats the loader checks are the source's float fields but the reserved one, and
    // the envelopes.
    std::set<int> floats, checked;
    // Both sides are reduced to sets of offsets, so their order does not matter. A float field
    // added to one table but not to the other shows up as a difference.
    for (const PatchField& field : patchFields())
        if (field.kind == FieldKind::Float && std::string(field.name) != "reserved1")
            floats.insert(static_cast<int>(field.offset));
    for (int set = 1; set <= envelopeSetCount; ++set)
        for (int part = 0; part < 4; ++part)
            floats.insert(envelopeOffset(set, part));
    for (const PatchField& field : Orvex::patchFieldDescriptions)
        if (field.checkedFinite)
            checked.insert(static_cast<int>(field.offset));
    EXPECT_EQ(floats, checked);
}

// A node type added to the registry must not take a code, a source word or a dump label that
// another has; code 3 and 0 stay without a node.
TEST(TrackFields, EveryNodeTypeHasItsOwnCodeWordAndLabel)
{
    std::set<int> codes;
    std::set<std::string> words, labels;
    for (const NodeKind& kind : nodeKinds()) {
        codes.insert(kind.type);
        words.insert(kind.word);
        labels.insert(kind.label);
        // The addresses are compared, so the lookup must return this very entry; a second entry
        // with the same word would be found out for one of the two.
        EXPECT_EQ(nodeKindByWord(kind.word), &kind);
    }
    // A set drops duplicates, so it is smaller than the list as soon as two kinds share a code, a
    // word or a label.
    EXPECT_EQ(codes.size(), nodeKinds().size());
    EXPECT_EQ(words.size(), nodeKinds().size());
    EXPECT_EQ(labels.size(), nodeKinds().size());
    EXPECT_EQ(Orvex::registeredNode(3), nullptr);
    EXPECT_EQ(Orvex::registeredNode(0), nullptr);
    // Bits 16 to 21, one for each of the six bus chains; the bits below them name the instrument
    // channels.
    EXPECT_EQ(busMaskBits, 0x003F0000u);
}

TEST(TrackFields, NodeDescriptionsFollowTheRecordLayout)
{
    // Each parameter block's floats in file order, as the members they land in.
    auto expect = [](int type, Orvex::EffectBase& node, std::vector<float*> members) {
        const NodeKind* kind = nodeKindByType(type);
        // An ASSERT inside the lambda leaves only the lambda, so a mismatch in one node type does
        // not keep the others from being checked.
        ASSERT_EQ(kind->floatCount, static_cast<int>(members.size())) << kind->word;
        const Orvex::NodeDescription* description = Orvex::registeredNode(type);
        ASSERT_NE(description, nullptr) << kind->word;
        for (size_t p = 0; p < members.size(); ++p) {
            // Comparing addresses proves that parameter p lands in the member expected at that
            // place; equal values would not, as two members may have the same default.
            EXPECT_EQ(&Orvex::fieldOf(node, description->fields[p]), members[p]) << kind->word << " " << p;
            // The defaults a source falls back on must be bit for bit those of a freshly
            // constructed effect.
            EXPECT_EQ(floatBits(kind->defaults[p]), floatBits(*members[p])) << kind->word << " " << p;
        }
    };
    Orvex::EffectDistortion d;
    expect(Orvex::nodeDistortion, d,
           {&d.drive, &d.clipSpeed, &d.clipTarget, &d.threshold, &d.outputLevel, &d.feedback, &d.delay, &d.filterMix,
            &d.filter.cutoff, &d.filter.resonance});
    Orvex::EffectReverb r;
    expect(Orvex::nodeReverb, r, {&r.roomSize, &r.damping, &r.dryAmount, &r.width});
    auto t = std::make_unique<Orvex::EffectTapeEcho>();
    expect(Orvex::nodeTapeEcho, *t,
           {&t->feedback, &t->dryAmount, &t->delayTime, &t->flutterDepth, &t->flutterRate, &t->filter.cutoff,
            &t->filter.resonance});
    Orvex::EffectCompressor c;
    expect(Orvex::nodeCompressor, c, {&c.threshold, &c.amount, &c.rmsTime, &c.attackTime, &c.releaseTime});
    Orvex::EffectDecimator m;
    expect(Orvex::nodeDecimator, m, {&m.rate, &m.bits});
    Orvex::ChannelMix x;
    expect(Orvex::nodeChannelMix, x,
           {&x.drive, &x.volume, &x.lowGain, &x.highGain, &x.midGain, &x.midFrequency, &x.midBandwidth, &x.pan,
            &x.sends[0], &x.sends[1], &x.sends[2], &x.sends[3], &x.sends[4], &x.sends[5]});

    // Sources name the parameters and controllers as the description does.
    const NodeKind* echo = nodeKindByType(Orvex::nodeTapeEcho);
    EXPECT_STREQ(echo->parameters[5], "filterCutoff");
    // The order of the controllers differs from that of the parameters: delayTime comes first here
    // but third in the block. A controller's number is therefore the node's first controller plus
    // the position in this list.
    EXPECT_EQ(std::vector<std::string>(echo->controllers.begin(), echo->controllers.end()),
              (std::vector<std::string>{"delayTime", "feedback", "dryAmount", "flutterDepth", "flutterRate"}));
    EXPECT_EQ(mixSendsIndex(), 8); // the sends follow the mix's eight other floats
}

TEST(RoundTrip, RepositorySourcesDumpAndCompileToTheSameBytes)
{
    std::vector<std::string> sources = fixtureSources();
    // The full track is added to the fixtures, and the count below keeps the test from passing on
    // an almost empty list.
    sources.push_back(sourcePath("tracks/larkspill.orvex"));
    ASSERT_GE(sources.size(), 4u);
    for (const std::string& path : sources) {
        SCOPED_TRACE(path);
        std::vector<unsigned char> bytes = writeBlock(compileSource(readText(path), path));
        TrackBlock read = readBlock(bytes.data(), bytes.size());
        // The repository's own sources must be free of everything the engine would fail on at
        // playback.
        EXPECT_TRUE(playbackFaults(read).empty());
        std::string dumped = writeSource(read);
        // The text of the dump may differ from the source, in comments or units for example; only
        // the bytes it compiles to have to agree.
        EXPECT_EQ(compileBytes(dumped), bytes) << dumped;
        // Reading and writing without the text in between shows that TrackBlock itself loses
        // nothing, which separates a failure there from one in the writer or compiler.
        EXPECT_EQ(writeBlock(read), bytes);
    }
}

TEST(RoundTrip, OddStoredValuesSurvive)
{
    TrackBlock block = smallBlock();
    // Bit 0 stays set because channel 0 has a patch; the other bits set all lie above bit 21,
    // beyond the channels and buses, and must be carried along unchanged.
    block.channelMask = 0xA5C00001u;
    unsigned char* record = block.patches[0].record;
    record[85] = 7;
    record[222] = 0xFF;
    record[84] = 2; // a flag byte that is neither 0 nor 1
    // A signalling NaN with a payload. It is copied in as an integer because passing it through a
    // float could alter its bits.
    uint32_t nan = 0x7F812345u;
    std::memcpy(record + 64, &nan, 4);
    int32_t odd = -77;
    std::memcpy(record + 172, &odd, 4);
    // This mask does not match the routes of the patch, so the source has to state it rather than
    // leave it to be derived.
    block.patches[0].modulatorMask = 0x80000000u;
    // An entry holds the source code, the bits of the amount and the depth source. These two use
    // the amounts NaN and -0 and the depth sources -100 and 3.
    block.patches[0].modulations[2].push_back({256, 0xFFC00001u, -100});
    block.patches[0].modulations[2].push_back({16, 0x80000000u, 3});
    block.chains[0].nodes[0].parameterBits[7] = 0x00000001u;
    block.chains[0].nodes[0].firstControllerIndex = 0;
    block.chains[0].nodes[1].channelIndex = 21;
    // The events include an unknown command 9, a note end with a value, and the largest step that
    // fits in 32 signed bits, 2147483647.
    block.events = {{9, 3, 255, 255, 5}, {1, 0, 0, 17, 0}, {2, 15, 159, 255, 2147483647}};
    std::vector<unsigned char> bytes = writeBlock(block);
    EXPECT_EQ(compileBytes(writeSource(block)), bytes) << writeSource(block);
}

TEST(RoundTrip, NegativeFirstStep)
{
    TrackBlock block = smallBlock();
    // Only the first event may lie before time 0; a negative step on a later event is refused when
    // the block is read.
    block.events[0].delta = -219576;
    EXPECT_EQ(compileBytes(writeSource(block)), writeBlock(block));
}

TEST(RoundTrip, EmptyMaskAndEmptyChains)
{
    TrackBlock block;
    block.channelMask = 0;
    std::vector<unsigned char> bytes = writeBlock(block);
    // An empty bus chain takes one byte, its node count, so the smallest block is 14 bytes.
    EXPECT_EQ(bytes.size(), 4u + 6u + 4u); // header, six empty bus chains, no events
    EXPECT_EQ(compileBytes(writeSource(block)), bytes);
    block = smallBlock();
    // Unlike the mask of zero above, the channel still has its patch here, and the source must
    // keep a chain statement with no nodes in it.
    block.chains[0].nodes.clear();
    EXPECT_EQ(compileBytes(writeSource(block)), writeBlock(block));
}

TEST(Music, PatternRowsNotesAndLengths)
{
    // 120 beats per minute, 4 rows per beat: a row is 5512.5 samples, rounded per row.
    auto events = musicOf("pattern p 4\n 0 C4/2  1 cc12:7\n 2 C4:99\n 3 off\nend\nsequence 0 p\n");
    // The five events are two notes, two note ends and one controller. The second C4 has no length
    // and is held until "off".
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].command, 0);
    EXPECT_EQ(events[0].key, 60);
    // A note without a velocity gets 200; the 99 of the later note is given after its colon.
    EXPECT_EQ(events[0].value, 200);
    EXPECT_EQ(events[0].delta, 0);
    EXPECT_EQ(events[1].command, 2);
    EXPECT_EQ(events[1].key, 12);
    EXPECT_EQ(events[1].delta, 5513);
    // Row 2: the first note's end comes before the next note on the same key.
    EXPECT_EQ(events[2].command, 1);
    // Steps are differences between rounded absolute times, 0, 5513, 11025 and 16538, so they come
    // out as 5513, 5512 and 5513 and the rounding never adds up along the track.
    EXPECT_EQ(events[2].delta, 11025 - 5513);
    EXPECT_EQ(events[3].command, 0);
    EXPECT_EQ(events[3].value, 99);
    EXPECT_EQ(events[3].delta, 0);
    EXPECT_EQ(events[4].command, 1); // "off" ends the held note
    EXPECT_EQ(events[4].delta, 16538 - 11025);
}

TEST(Music, SequencesRestsRepeatsAndControllerMoves)
{
    auto events = musicOf("tempo 60\nrowsPerBeat 1\npattern p 2\n 0 cc12:0>127/4\nend\n"
                          "sequence 0 rest:1 p*2\nsequence 0 p\n");
    // One row is one second. Moves: rows 1..4, 3..6, 5..8, each 0, 42, 85, 127.
    std::vector<std::pair<int64_t, int>> expected = {{1, 0},  {2, 42}, {3, 85},  {3, 0},  {4, 127}, {4, 42},
                                                     {5, 85}, {5, 0},  {6, 127}, {6, 42}, {7, 85},  {8, 127}};
    // A move over four rows gives four events at 0, 1/3, 2/3 and 3/3 of the way from 0 to 127: 0,
    // 42.3, 84.7 and 127, rounded. It runs past the end of its two-row pattern, which is why the
    // repeats overlap. The second sequence statement continues where the first one stopped.
    ASSERT_EQ(events.size(), expected.size());
    int64_t time = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        // Times are summed up from the steps so that they can be compared with the rows directly.
        // Where two moves meet at one time, the one that began earlier comes first, as the 85
        // before the 0 at row 3.
        time += events[i].delta;
        EXPECT_EQ(time, expected[i].first * 44100) << i;
        EXPECT_EQ(events[i].value, expected[i].second) << i;
    }
}

TEST(Music, SequencesJumpAndTranspose)
{
    auto events = musicOf("tempo 60\nrowsPerBeat 1\npattern p 1\n 0 C4/1\nend\npattern q 2\n 1 D4\n 1 off\nend\n"
                          "sequence 0 @3 p-12 q+2*2\nsequence 0 @1 p\n");
    // Rows: C3 at 3; q from 4 and 6 (E4 on and off at 5 and 7); then C4 at 1, off at 2.
    std::vector<std::array<int, 3>> expected = {{1, 0, 60}, {2, 1, 60}, {3, 0, 48}, {4, 1, 48},
                                                {5, 0, 64}, {5, 1, 64}, {7, 0, 64}, {7, 1, 64}};
    // "@" sets the row absolutely and may go back, so the second statement places its note before
    // those of the first and the result is sorted by time. A transposition counts semitones: C4 is
    // 60 and becomes 48 with -12, and D4 is 62 and becomes 64 with +2.
    ASSERT_EQ(events.size(), expected.size());
    int64_t time = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        time += events[i].delta;
        EXPECT_EQ(time, expected[i][0] * 44100) << i;
        EXPECT_EQ(events[i].command, expected[i][1]) << i;
        EXPECT_EQ(events[i].key, expected[i][2]) << i;
    }
}

TEST(Music, NodeParametersByName)
{
    const std::string chains = "patch 0\nend\nchain 0\n mix out <- e\n tapeecho e <- v controllers 40\n channel v\nend\n"
                               "chain 16\n mix out <- r\n reverb r <- in controllers 128\n channel in\nend\n";
    auto events = compileSource(chains + "pattern p 1\n 0 e.feedback:9 e.delayTime:1>2/2\nend\nsequence 0 p\n"
                                         "events\n 0 0 cc e.flutterRate 3\nend\n",
                                "t.orvex")
                      .events;
    // At one time the timed events come before the sequences' events.
    ASSERT_EQ(events.size(), 4u);
    // The echo's controllers start at 40 and follow the order of its controller list, where
    // delayTime is 0, feedback 1 and flutterRate 4, so the numbers are 40, 41 and 44. The two-row
    // move on delayTime gives the last two events.
    EXPECT_EQ(events[0].key, 44);
    EXPECT_EQ(events[1].key, 41);
    EXPECT_EQ(events[2].key, 40);
    EXPECT_EQ(events[3].key, 40);
    // A first controller of 128, the highest a source may give, leaves the reverb's parameters
    // without a controller number, so naming one is an error at the name itself.
    EXPECT_NE(compileError(chains + "events\n 0 0 cc r.roomSize 1\nend\n").find("t.orvex:14:9: no controller for \"r.roomSize\""),
              std::string::npos);
    // The label e is allowed in both chains; only an event that uses it without saying which chain
    // is refused.
    const std::string twice = "patch 0\nend\npatch 1\nend\nchain 0\n mix out <- e\n reverb e <- v controllers 40\n"
                              " channel v\nend\nchain 1\n mix out <- e\n reverb e <- v controllers 50\n channel v\nend\n";
    EXPECT_NE(compileError(twice + "events\n 0 0 cc e.width 1\nend\n").find("names nodes of two chains"),
              std::string::npos);
}

TEST(Music, ChannelsByTheNamesOfTheirPatches)
{
    // The name given after the patch number stands for the channel in chain, sequence and events
    // alike, and must be known before it is used.
    TrackBlock block = compileSource("patch 3 bass\nend\nchain bass\n mix out <- v\n channel v\nend\n"
                                     "pattern p 1\n 0 C2\nend\nsequence bass p\nevents\n 9 bass off C2\nend\n",
                                     "t.orvex");
    ASSERT_TRUE(block.hasPatch(3));
    EXPECT_EQ(block.chains[3].nodes.size(), 2u);
    // The channel node gives no index and takes the number of the chain it stands in.
    EXPECT_EQ(block.chains[3].nodes[1].channelIndex, 3);
    // The pattern's C2 has no length and no "off", so it adds no end of its own; the second event
    // is the timed one at sample 9.
    ASSERT_EQ(block.events.size(), 2u);
    EXPECT_EQ(block.events[0].channel, 3);
    EXPECT_EQ(block.events[1].channel, 3);
    EXPECT_NE(compileError("patch 3 bass\nend\npatch 4 bass\nend\n").find("t.orvex:3:9: the channel name \"bass\" is used twice"),
              std::string::npos);
    EXPECT_NE(compileError("sequence lead p\n").find("t.orvex:1:10: no channel named \"lead\""), std::string::npos);
}

TEST(Music, TimedEventsMergeWithPatterns)
{
    auto events = musicOf("events\n 1.5s 0 cc filter1Cutoff 3\n 0 0 cmd 7 1 2\n 66150 0 off G9 4\nend\n"
                          "pattern p 1\n 0 off:C4\nend\nsequence 0 rest:12 p\n");
    // 12 rows at 120 bpm = 66150 samples: the pattern's note off first, then the timed
    // events of that time in their order.
    ASSERT_EQ(events.size(), 4u);
    // The timed events are written out of order and get sorted: the one at 0 comes first although
    // it is the second line.
    EXPECT_EQ(events[0].command, 7);
    EXPECT_EQ(events[1].command, 1);
    EXPECT_EQ(events[1].key, 60);
    EXPECT_EQ(events[1].delta, 66150);
    // Together with the rule for node parameters above, the order at one time is note ends from
    // patterns, then timed events, then the patterns' other events. The timed "off G9" keeps its
    // place after the controller because timed events stay in the order of their lines.
    EXPECT_EQ(events[2].command, 2);
    EXPECT_EQ(events[2].key, 12);
    EXPECT_EQ(events[3].command, 1);
    EXPECT_EQ(events[3].key, 127);
    EXPECT_EQ(events[3].value, 4);
    EXPECT_EQ(events[3].delta, 0);
}

TEST(CompileErrors, NameTheLineTheColumnAndTheReason)
{
    struct Case {
        std::string source;
        std::string expected;
    };
    // Appended where a patch needs its chain, so that the mistake under test is the only one in
    // the source.
    const std::string chain0 = "chain 0\n mix out <- v\n channel v\nend\n";
    // Places are line and column, both from 1, and point at the offending word: in " osc1Levl 1"
    // that is column 2. Times must fit a signed 32-bit step, so 3000000000 is refused against the
    // limit of 2147483647, and row 1000000 at 5512.5 samples a row gives the 5512500000 of its
    // message. A long token is shown by its first 40 characters, here "bogus" and 35 more.
    const Case cases[] = {
        {"bogus 1\n", "t.orvex:1:1: unknown statement \"bogus\""},
        {"patch 0\n osc1Levl 1\nend\n" + chain0, "t.orvex:2:2: unknown patch field \"osc1Levl\""},
        {"patch 0\n osc1Level x\nend\n" + chain0,
         "t.orvex:2:12: osc1Level takes a level (0.5) or a gain in dB (-6dB), not \"x\""},
        {"patch 0\n osc1Level 1 osc1Level 2\nend\n" + chain0, "t.orvex:2:14: osc1Level is set twice"},
        {"patch 16\nend\n", "t.orvex:1:7: channel 16 is outside 0..15"},
        {"patch 0\n", "t.orvex:1:1: patch 0 has no \"end\": the file ends inside it"},
        {"patch 0\nend\n", "t.orvex:1:1: channel 0 has a patch but no chain"},
        {"chain 3\nend\n", "t.orvex:1:7: channel 3 has no patch"},
        {"patch 0\n route Lfo9 -> Amplitude 1\nend\n" + chain0, "t.orvex:2:8: unknown modulation source \"Lfo9\""},
        {"patch 0\n route Lfo1 => Amplitude 1\nend\n" + chain0, "t.orvex:2:13: expected \"->\""},
        {"patch 0\n route Lfo1 -> Amp 1\nend\n" + chain0, "t.orvex:2:16: unknown modulation target \"Amp\""},
        {"patch 0\n route Lfo1 -> Amplitude 1 by Depth4\nend\n" + chain0, "t.orvex:2:31: expected Depth0..Depth3"},
        {"patch 0\n envelopes 5 attack 1\nend\n" + chain0, "t.orvex:2:12: envelope set 5 is outside 1..4"},
        {"patch 0\n padding 86 0 0\nend\n" + chain0, "t.orvex:2:10: no padding range starts at offset 86"},
        {"patch 0\nend\nchain 0\n channel v\nend\n", "t.orvex:4:2: the first node of a chain must be its mix node"},
        {"patch 0\nend\nchain 0\n mix out <- w\n channel v\nend\n", "t.orvex:4:13: no node \"w\" in chain 0"},
        {"patch 0\nend\nchain 0\n mix out <- v <- v\n channel v\nend\n", "t.orvex:4:2: a mix node takes one input"},
        {"patch 0\nend\nchain 0\n mix out <- v\n channel v <- out\nend\n",
         "t.orvex:5:2: a channel node takes no input"},
        {"patch 0\n route Lfo1 -> Amplitude 1 depthSource 128\nend\n" + chain0,
         "t.orvex:2:40: depth source 128 is outside -128..127"},
        {"patch 0\n route 0x100000000 -> Amplitude 1\nend\n" + chain0,
         "t.orvex:2:8: source code 0x100000000 is outside 0..4294967295"},
        {"trailing\n", "t.orvex:1:9: expected bytes in hex"},
        {"trailing 0A F\n", "t.orvex:1:13: expected bytes in hex (pairs of digits, as in 0A FF), found \"F\""},
        {"trailing 0x0A\n", "t.orvex:1:10: expected bytes in hex"},
        {"patch 0\nend\nchain 0\n mix out <- 2\n channel v\nend\n", "t.orvex:4:13: chain 0 has no node 2"},
        {"patch 0\nend\nchain 0\n mix out controllers 129\nend\n",
         "t.orvex:4:22: first controller 129 is outside 0..128"},
        {"patch 0\nend\nchain 0\n mix out wet 1\nend\n", "t.orvex:4:10: a mix node has no parameter \"wet\""},
        {"patch 0\nend\nchain 0\n mix out <- v\n channel v index 22\nend\n",
         "t.orvex:5:18: channel index 22 is outside 0..21"},
        {"patch 0\nend\nchain 0\n mix mix\n reverb mix\nend\n", "t.orvex:5:9: the label \"mix\" is used twice"},
        {"patch 0\nend\nchain 0\n volume 1\nend\n", "t.orvex:4:2: expected a node type"},
        {"pattern p 4\n 4 C4\nend\n", "t.orvex:2:2: row 4 is outside 0..3"},
        {"pattern p 4\n 0 H4\nend\n", "t.orvex:2:4: expected a note"},
        {"pattern p 4\n C4\nend\n", "t.orvex:2:2: expected a row number"},
        {"pattern p 4\n 0 C4 1 2 E4\nend\n", "t.orvex:2:9: expected notes or controller moves for row 1"},
        {"pattern p 4\n 0 C4 1\nend\n", "t.orvex:2:8: expected notes or controller moves for row 1"},
        {"pattern p 4\n 0 cc160:1\nend\n", "t.orvex:2:4: controller 160 is outside 0..159"},
        {"pattern p 4\n 0 cc12:0>127\nend\n", "t.orvex:2:4: a controller move needs its length in rows"},
        {"sequence 0 q\n", "t.orvex:1:12: no pattern \"q\""},
        {"pattern p 1\n 0 G9\nend\nsequence 0 p+1\n", "t.orvex:4:12: the transposition moves the note of line 2"},
        {"pattern p-a 1\nend\n", "t.orvex:1:9: expected a pattern name"},
        {"sequence 0 @x\n", "t.orvex:1:12: expected row"},
        {"events\n 0 256 on C4 1\nend\n", "t.orvex:2:4: channel 256 is outside 0..255"},
        {"events\n 0 0 on C4 256\nend\n", "t.orvex:2:12: velocity 256 is outside 0..255"},
        {"events\n 0 0 cc 256 1\nend\n", "t.orvex:2:9: controller 256 is outside 0..255"},
        {"events\n 0 0 play C4\nend\n", "t.orvex:2:6: expected on, off, cc or cmd"},
        {"events\n 0 0 on C4\nend\n", "t.orvex:2:11: expected a velocity"},
        // A time that does not fit in the block, at its own statement.
        {"events\n 0 0 on 1 2\n 3000000000 0 on 1 2\nend\n",
         "t.orvex:3:2: the time 3000000000 samples does not fit: it lies 3000000000 samples from the event before "
         "it (line 2)"},
        {"events\n 3000000000 0 on 1 2\nend\n",
         "t.orvex:2:2: the time 3000000000 samples does not fit: a track's first event lies within 2^31 samples of 0"},
        {"pattern p 1\n 0 C4\nend\nsequence 0 @1000000 p\n", "t.orvex:4:21: the time 5512500000 samples does not fit"},
        // Lines end at LF, CR LF and a lone CR alike.
        {"patch 0\r osc1Levl 1\rend\r", "t.orvex:2:2: unknown patch field \"osc1Levl\""},
        {"# a comment\rbogus 1\r\n", "t.orvex:2:1: unknown statement \"bogus\""},
        {"patch 0\r\n osc1Level x\r\nend\r\n",
         "t.orvex:2:12: osc1Level takes a level (0.5) or a gain in dB (-6dB), not \"x\""},
        {"\n\r\r\nbogus\n", "t.orvex:4:1: unknown statement \"bogus\""},
        // A long token is cut in the message, its closing quote kept.
        {"bogus" + std::string(100000, 'x') + " 1\n",
         "t.orvex:1:1: unknown statement \"bogus" + std::string(35, 'x') + "...\""},
        {"patch 0\n osc1Level " + std::string(100000, '7') + "x\nend\n",
         "not \"" + std::string(40, '7') + "...\""},
        {"channelMask 0x3F0001\n", "t.orvex:1:13: channelMask bits 0..15 must name exactly the channels with a patch"},
        {"end\n", "t.orvex:1:1: \"end\" without a block to close"},
    };
    for (const Case& c : cases) {
        std::string error = compileError(c.source);
        // A search rather than an equality, because some entries give only the beginning of the
        // message or a part of it.
        EXPECT_NE(error.find(c.expected), std::string::npos)
            << c.source.substr(0, 200) << "\n  gave: " << error.substr(0, 200) << "\n  want: " << c.expected;
        // The cases with 100000 characters would break this bound if a token were quoted in full.
        EXPECT_LT(error.size(), 400u) << c.source.substr(0, 200);
    }
}

// A source saved with CR or CR LF line ends compiles to the bytes of the same source with LF.
TEST(RoundTrip, EveryLineEndGivesTheSameBlock)
{
    const std::string source = readText(sourcePath("tests/fixtures/alleffects.orvex"));
    const std::vector<unsigned char> expected = compileBytes(source);
    for (const char* end : {"\r", "\r\n"}) {
        std::string converted;
        // Each LF of the fixture is replaced and every other character is copied, so the sources
        // differ in their line ends alone.
        for (char c : source)
            converted += c == '\n' ? std::string(end) : std::string(1, c);
        // The second character of "\r" is its terminating zero, which tells the two conversions
        // apart in the message.
        EXPECT_EQ(compileBytes(converted), expected) << (end[1] ? "CR LF" : "CR");
    }
}

TEST(CompileErrors, CapacitiesOfTheLoader)
{
    std::string routes = "patch 0\n";
    for (int i = 0; i < 129; ++i)
        routes += " route Lfo1 -> Osc1Pitch 1\n";
    routes += "end\n";
    EXPECT_NE(compileError(routes).find("t.orvex:130:16: more than 128 routes to Osc1Pitch"), std::string::npos);
    std::string nodes = "patch 0\nend\nchain 0\n mix out\n";
    for (int i = 0; i < 64; ++i)
        nodes += " reverb r" + std::to_string(i) + "\n";
    nodes += "end\n";
    EXPECT_NE(compileError(nodes).find("t.orvex:68:2: more than 64 nodes in chain 0"), std::string::npos);
}

// What the engine loads but meets badly at playback compiles, with one warning each.
TEST(CompileWarnings, PlaybackFaultsAndIgnoredEvents)
{
    // Some lines are only just right and must not warn: source 0x100 is valid although given by
    // number, depth source 3 is the highest, and controller 159 is the last one the engine takes.
    const std::string source = "patch 0\n"
                               " route Envelope1 -> Amplitude 1 depthSource 4\n"
                               " route 0x200 -> Osc1Pitch 1\n"
                               " route 0x100 -> Osc2Pitch 1 depthSource 3\n"
                               "end\n"
                               "chain 0\n mix out <- v\n reverb r\n channel v\nend\n"
                               "events\n 0 20 on C4 1\n 5 0 cc 200 1\n 9 0 cmd 2 160 1\n 10 0 cc 159 1\nend\n";
    std::vector<std::string> warnings;
    TrackBlock block = compileSource(source, "t.orvex", &warnings);
    // The warnings come in the order of the lines, whether they concern patches, nodes or events.
    const std::vector<std::string> expected = {
        "t.orvex:2:45: warning: depth source 4 is above 3; a voice of this patch fails to start",
        "t.orvex:3:8: warning: source code 0x200 is not a modulation source; a voice of this patch fails to start",
        "t.orvex:8:2: warning: a reverb node without its input (<- LABEL) fails as the engine renders its first block",
        "t.orvex:12:4: warning: channel 20 is not an instrument channel; the engine ignores the event",
        "t.orvex:13:9: warning: controller 200 is above 159; the engine ignores the event",
        "t.orvex:14:12: warning: controller 160 is above 159; the engine ignores the event",
    };
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(block.patches[0].modulations[6][0].depthSource, 4);
    EXPECT_EQ(block.patches[0].modulations[0][0].source, 0x200u);
    EXPECT_EQ(block.patches[0].modulations[1][0].source, 0x100u); // Osc3 by number
    // The mask is derived from the sources of the three routes: 0x1 for Envelope1, 0x200 and
    // 0x100. The unknown code is included as well.
    EXPECT_EQ(block.patches[0].modulatorMask, 0x301u);
    EXPECT_TRUE(block.chains[0].nodes[1].inputs.empty());
    // Ignored events are not playback faults, so three of the six warnings are counted here: the
    // depth source, the unknown source and the reverb without input.
    EXPECT_EQ(playbackFaults(block).size(), 3u);
    // An event the engine ignores is still stored as written, so that a dump gives it back.
    EXPECT_EQ(block.events[0].channel, 20);
    EXPECT_EQ(block.events[1].key, 200);
    EXPECT_EQ(block.events[2].key, 160);
    warnings.clear();
    compileSource(channel0 + "events\n 0 0 cc 159 1\nend\n", "t.orvex", &warnings);
    EXPECT_TRUE(warnings.empty());
}

// Values known to make the output NaN or the voices immortal compile with one warning each;
// the values just inside the limits, and the reserved float, do not warn.
TEST(CompileWarnings, ValuesTheEngineIsKnownNotToSurvive)
{
    const std::string path = sourcePath("tests/tool/fixtures/knownbadvalues.orvex");
    std::vector<std::string> warnings;
    // The name passed in, not the path read, is what the warnings begin with, which keeps the
    // expected texts independent of where the repository lies.
    compileSource(readText(path), "bad.orvex", &warnings);
    const std::string nan = "the filter runs, so its input gain and the voice's output become NaN";
    const std::string node = "the node's output becomes NaN or infinite, and stays so in the reverbs and echoes";
    const std::vector<std::string> expected = {
        "bad.orvex:6:20: warning: filter1Resonance -1 is outside 0..1.065: " + nan,
        "bad.orvex:7:20: warning: filter2Resonance 1.5 is outside 0..1.065: " + nan,
        "bad.orvex:8:35: warning: envelopes 1 release 0 is below 5.96046e-08: the envelope's level stays where the "
        "gate left it, and it drives the amplitude, so the voice never ends",
        "bad.orvex:12:28: warning: lowGain 1e+38 is above 770: " + node,
        "bad.orvex:13:39: warning: filterCutoff -1 is outside 0..1: " + node,
        "bad.orvex:14:33: warning: damping -1 is outside 0..2.5: " + node,
        "bad.orvex:15:30: warning: bits -1e+38 is below -149: " + node,
    };
    EXPECT_EQ(warnings, expected);

    warnings.clear();
    // An envelope that reaches the amplitude only through a depth may hold its level, and a
    // filter that does not run may have any resonance.
    compileSource("patch 0\n filter1Resonance 1.065 filter2Resonance 2 filterMode single reserved1 nan\n envelopes 2 release 6e-08 attack nan\n"
                  " envelopes 3 release 0\n route Envelope1 -> Amplitude 1\n route Envelope3 -> Depth0 1\nend\n"
                  "chain 0\n mix out <- crush  sends 0 inf\n decimator crush <- v  bits -149\n channel v\nend\n",
                  "t.orvex", &warnings);
    // What is left are the two values that are not finite, which are reported whatever they are
    // used for. Resonance 1.065, release 6e-08 and bits -149 are within their limits; filter 2 is
    // off in single mode, envelope 3 only drives Depth0, and reserved1 is exempt.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "t.orvex:3:35: warning: envelopes 2 attack nan is not finite; the player refuses a track "
                            "that holds it",
                            "t.orvex:9:28: warning: sends inf is not finite; the player refuses a track that holds it",
                        }));
}

// Values that play but lie beyond what they are for compile with one warning each; the
// ends of each range do not warn.
TEST(CompileWarnings, ValuesBeyondTheirUsefulRanges)
{
    struct Case {
        std::string patch, mix;
        std::string expected; // "" for no warning
    };
    const Case cases[] = {
        {"", "pan 1.5", "t.orvex:6:19: warning: pan 1.5 is outside -1..1, its useful range: beyond +-1 the far side's "
                        "gain turns negative"},
        {"", "pan -1 volume 4 sends 2 0 2", ""},
        {"", "volume 8", "t.orvex:6:22: warning: volume 8 is outside 0..4, its useful range"},
        {"", "sends 0.5 -0.25", "t.orvex:6:25: warning: sends -0.25 is outside 0..2, its useful range"},
        {"", "midFrequency 0.7", "t.orvex:6:28: warning: midFrequency 0.7 is outside 0..0.5, its useful range"},
        {"osc2Level 2.5", "", "t.orvex:2:12: warning: osc2Level 2.5 is outside 0..2, its useful range"},
        {"osc1Level -1", "", "t.orvex:2:12: warning: osc1Level -1 is outside 0..2"},
        {"oscStringBalance 1.1", "", "t.orvex:2:19: warning: oscStringBalance 1.1 is outside -1..1"},
        {"filter1Cutoff 440", "", "t.orvex:2:16: warning: filter1Cutoff 440 is outside 0.002..0.5, its useful range: "
                                  "the filter clamps cutoff plus routes to 0.002..0.5 (22 Hz to 5.5 kHz)"},
        {"filter2Cutoff 0.002 filter1Cutoff 0.5 stringLevel 2", "", ""},
        {"envelopes 2 sustain 1.5", "", "t.orvex:2:22: warning: envelopes 2 sustain 1.5 is outside 0..1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch + c.mix);
        std::vector<std::string> warnings;
        compileSource("patch 0\n " + c.patch + "\n route Envelope1 -> Amplitude 1\nend\nchain 0\n mix out <- v " +
                          c.mix + "\n channel v\nend\n",
                      "t.orvex", &warnings);
        if (c.expected.empty()) {
            // The message is evaluated only when the expectation fails, so warnings[0] is not read
            // from an empty vector.
            EXPECT_TRUE(warnings.empty()) << warnings[0];
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        // Only the beginning is compared, as several expected texts stop before the explanation at
        // the end.
        EXPECT_EQ(warnings[0].compare(0, c.expected.size(), c.expected), 0) << warnings[0];
    }
}

// Values with units become the engine's values by their formulas, rounded once to float; the
// block dumps them as plain numbers and compiles back to the same bytes.
TEST(Units, BecomeTheEnginesValuesAndDumpAsPlainNumbers)
{
    struct Case {
        std::string patch; // a patch line
        std::string chain; // the nodes of chain 0 before its channel node c; "mix n <- c" when empty
        std::string parameter; // of the patch, or of the node labelled n
        double expected; // before the rounding to float
    };
    const double pi = M_PI;
    // Rates are the inverse of a time in samples: 10 ms is 441 samples and gives 1/441. Levels are
    // 10^(dB/20), but the mix's lowGain stays in dB. Cents are hundredths of a semitone. The
    // filter cutoffs are shares of 11025 Hz, so 1102.5 Hz is 0.1. The distortion's delay is stored
    // one below its samples, 440 for 441, and the compressor's release in milliseconds.
    const Case cases[] = {
        {"envelopes 1 attack 10ms", "", "attack", 1 / (0.01 * 44100)},
        {"envelopes 1 release 2s", "", "release", 1 / (2.0 * 44100)},
        {"envelopes 1 sustain -6dB", "", "sustain", std::pow(10, -6 / 20.0)},
        {"osc2Level -12dB", "", "osc2Level", std::pow(10, -12 / 20.0)},
        {"osc1Detune 7ct", "", "osc1Detune", 0.07},
        {"osc1Detune -0.5st", "", "osc1Detune", -0.5},
        {"filter1Cutoff 1102.5Hz", "", "filter1Cutoff", 0.1},
        {"filter2Cutoff 5.5125kHz", "", "filter2Cutoff", 0.5},
        {"stringCutoff 6.5kHz", "", "stringCutoff", std::tan(pi * 6500 / 44100)},
        {"lfo1Rate 2Hz", "", "lfo1Rate", 2 / 44100.0},
        {"lfo2Rate 500ms", "", "lfo2Rate", 1 / (0.5 * 44100)},
        {"glideFactor 1.5ms", "", "glideFactor", std::pow(0.001, 1 / (0.0015 * 44100))},
        {"filter1Mix -infdB", "", "filter1Mix", 0},
        {"", "mix n <- c  volume -3dB", "volume", std::pow(10, -3 / 20.0)},
        {"", "mix n <- c  lowGain 2dB", "lowGain", 2},
        {"", "mix n <- c  midFrequency 882Hz", "midFrequency", 0.02},
        {"", "mix n <- c  sends -6dB", "sends", std::pow(10, -6 / 20.0)},
        {"", "mix o <- n\n compressor n <- c  releaseTime 0.25s", "releaseTime", 250},
        {"", "mix o <- n\n compressor n <- c  threshold -6dB", "threshold", std::pow(10, -6 / 20.0)},
        {"", "mix o <- n\n distortion n <- c  delay 10ms", "delay", 440},
        {"", "mix o <- n\n distortion n <- c  filterCutoff 1kHz", "filterCutoff",
         (pi * 1000 / 44100 - 0.02) / (0.45 * pi)},
        {"", "mix o <- n\n tapeecho n <- c  flutterRate 0.5s", "flutterRate", 2 / (0.5 * 44100)},
        {"", "mix o <- n\n tapeecho n <- c  flutterRate 1Hz", "flutterRate", 2 / 44100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch + c.chain);
        // The patch line is blank for the node cases and the chain is a plain mix for the patch
        // cases, so one template serves both.
        std::string source = "patch 0\n " + c.patch + "\n route Envelope1 -> Amplitude 1\nend\nchain 0\n " +
                             (c.chain.empty() ? "mix n <- c" : c.chain) + "\n channel c\nend\n";
        TrackBlock block = compileSource(source, "t.orvex");
        float value;
        if (!c.patch.empty()) {
            const std::string stages[] = {"attack", "decay", "sustain", "release"};
            // find returns the end of the array for other names, so a stage of 4 means an ordinary
            // patch field rather than a part of envelope 1.
            int stage = static_cast<int>(std::find(stages, stages + 4, c.parameter) - stages);
            size_t offset = stage < 4 ? envelopeOffset(1, stage) : findPatchField(c.parameter.c_str())->offset;
            std::memcpy(&value, block.patches[0].record + offset, 4);
        } else {
            // Node n is the mix itself, at index 0, when the chain text starts with "mix n";
            // otherwise the mix is called o and n is the node after it.
            const NodeRecord& node = block.chains[0].nodes[c.chain.compare(0, 5, "mix n") == 0 ? 0 : 1];
            int p = nodeParameterIndex(*nodeKindByType(node.type), c.parameter.c_str());
            value = bitsFloat(node.parameterBits[static_cast<size_t>(p)]);
        }
        // Equality is exact: the formula is worked out in double and rounded to float once. A
        // compiler that rounded an intermediate value too could be off in the last bit.
        EXPECT_EQ(value, static_cast<float>(c.expected));
        std::vector<unsigned char> bytes = writeBlock(block);
        EXPECT_EQ(compileBytes(writeSource(block)), bytes);
    }
    // A tape echo's delay is exactly the samples of the time: its heads lie round(T x 44100)
    // cells apart, the distance trunc(delayTime x 440999) the echo keeps, up to the whole tape.
    for (const char* time : {"1ms", "10ms", "450ms", "1.234s", "7s", "9.99997s"}) {
        SCOPED_TRACE(time);
        TrackBlock block =
            compileSource(std::string("patch 0\nend\nchain 0\n mix out <- e\n tapeecho e <- c  delayTime ") + time +
                              "\n channel c\nend\n",
                          "t.orvex");
        const NodeRecord& echo = block.chains[0].nodes[1];
        float share = bitsFloat(
            echo.parameterBits[static_cast<size_t>(nodeParameterIndex(*nodeKindByType(echo.type), "delayTime"))]);
        // The echo truncates, so a share rounded slightly down would lose a cell: 10 ms is 441
        // cells and must not come back as 440. The factor is 44.1 samples for a millisecond and
        // 44100 for a second, and strtod stops at the unit. The longest time, 9.99997 s, rounds to
        // all 440999 cells.
        EXPECT_EQ(static_cast<int64_t>(static_cast<double>(share) * 440999.0),
                  std::llround(std::strtod(time, nullptr) *
                               (std::string(time).find("ms") != std::string::npos ? 44.1 : 44100.0)));
    }
    // Whole semitones for the transposes.
    TrackBlock transposed =
        compileSource("patch 0\n osc2Transpose -12st\nend\nchain 0\n mix o <- c\n channel c\nend\n", "t.orvex");
    // This field is stored as a 32-bit integer, not as a float, so it is read back as one.
    int32_t transpose;
    std::memcpy(&transpose, transposed.patches[0].record + findPatchField("osc2Transpose")->offset, 4);
    EXPECT_EQ(transpose, -12);
}

TEST(RoundTrip, TrailingBytesAndWhatTheEngineIgnoresOrFailsOn)
{
    TrackBlock block = smallBlock();
    // The codes 0 and 0xFFFFFFFF name no modulation source, and depth sources 127 and 4 are above
    // the highest of 3; all of them have to survive as stored.
    block.patches[0].modulations[0].push_back({0, floatBits(1.0f), 127});
    block.patches[0].modulations[0].push_back({0xFFFFFFFFu, floatBits(1.0f), 4});
    block.chains[16].nodes.push_back(block.chains[16].nodes[0]);
    // The copied mix node becomes the third of the bus chain and loses its input, which the engine
    // meets only at playback.
    block.chains[16].nodes[2].inputs.clear();
    block.events.push_back({2, 255, 255, 255, 7});
    block.events.push_back({0, 16, 60, 1, 0});
    // 37 bytes with the values 0, 7, 14 and so on up to 252, so each of them fits in a byte and
    // none repeats.
    for (int i = 0; i < 37; ++i)
        block.trailing.push_back(static_cast<unsigned char>(i * 7));
    std::vector<unsigned char> bytes = writeBlock(block);
    TrackBlock read = readBlock(bytes.data(), bytes.size());
    EXPECT_EQ(read.trailing, block.trailing);
    EXPECT_EQ(writeBlock(read), bytes);
    std::string text = writeSource(read);
    // The bytes are written in hex after the word trailing at the start of a line; the first
    // three, 0, 7 and 14, are 00 07 0E.
    EXPECT_NE(text.find("\ntrailing 00 07 0E"), std::string::npos) << text;
    EXPECT_EQ(compileBytes(text), bytes) << text;
    TrackBlock plain = compileSource(channel0, "t.orvex");
    plain.trailing = {0x0A, 0xFF, 1, 2, 3};
    // Several trailing statements are joined in order, digits may be of either case, and pairs may
    // be written together or apart: 0aFF, 01 and 0203 make the five bytes above.
    EXPECT_EQ(compileBytes(channel0 + "trailing 0aFF\ntrailing 01 0203\n"), writeBlock(plain));
}
