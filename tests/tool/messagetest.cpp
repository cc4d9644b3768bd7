// Messages that say what to do: for each slip a musician makes, the one line orvex answers
// with names the place, says what is wrong and what would be right.
#include <gtest/gtest.h>

#include <string>

#include "toolrun.h"

using namespace OrvexTool;

namespace {

// A patch and a chain for channel 0 around the lines of a case.
std::string patchWith(const std::string& lines)
{
    return "patch 0 lead\n" + lines + "\nend\nchain 0\n  mix out <- c\n  channel c\nend\n";
}

std::string chainWith(const std::string& lines)
{
    return "patch 0 lead\nend\nchain 0\n  mix out <- c\n" + lines + "\n  channel c\nend\n";
}

const std::string echoChain = "patch 0 lead\nend\nchain 0\n  mix out <- echo\n  tapeecho echo <- c  controllers 40\n"
                              "  channel c\nend\n";

} // namespace

// Runs the tool once for each row and checks its exit status and the start of what it writes to
// stderr. In these rows a fault in the source ends with status 1 and a fault in the command line
// with status 2.
TEST_F(ToolCommand, MessagesSayWhatToDo)
{
    struct Case {
        std::string source; // written to t.orvex unless empty
        // The words after the program's name, as the trace below prints them.
        std::string command;
        int status;
        // Only this much is compared, so a text that stops early leaves the rest of the message
        // open. A text that ends in a line break also proves that no suggestion follows: the LFO
        // waveform "sine" must get the list of names and nothing more.
        std::string expected; // the start of stderr
    };
    // The file is named without a directory, so the messages begin with plain "t.orvex:" and the
    // table can spell them out.
    const std::string compile = "compile t.orvex -o t.track";
    const Case cases[] = {
        // Named values list the names.
        {patchWith("  osc1Waveform sawtooth"), compile, 1,
         "orvex: t.orvex:2:16: unknown oscillator waveform \"sawtooth\" (silent, sine, square, saw, triangle, noise, "
         "threelevel, or a code); did you mean saw?"},
        {patchWith("  filterMode paralel"), compile, 1,
         "orvex: t.orvex:2:14: unknown filter mode \"paralel\" (none, single, serial, parallel, or a code); did you "
         "mean parallel?"},
        {patchWith("  filter1Output lowpass"), compile, 1,
         "orvex: t.orvex:2:17: unknown filter output \"lowpass\" (low, band, high, lowminushigh, notch, or a code); "
         "did you mean low?"},
        {patchWith("  lfo2Waveform sine"), compile, 1,
         "orvex: t.orvex:2:16: unknown LFO waveform \"sine\" (parabola, square, threelevel, fallingsaw, triangle, "
         "samplehold, smoothrandom, or a code)\n"},
        // An unknown node type is told from a misspelled parameter by the label after it.
        {chainWith("  flanger f <- c"), compile, 1,
         "orvex: t.orvex:5:3: unknown node type \"flanger\" (mix, channel, distortion, reverb, tapeecho, compressor, "
         "decimator)\n"},
        {chainWith("  tape e <- c"), compile, 1, "orvex: t.orvex:5:3: unknown node type \"tape\" (mix, channel, "
                                                 "distortion, reverb, tapeecho, compressor, decimator); did you mean "
                                                 "tapeecho?"},
        {chainWith("    volme 0.5"), compile, 1,
         "orvex: t.orvex:5:5: a mix node has no parameter \"volme\"; did you mean volume?"},
        // Controllers by name.
        {patchWith("") + "pattern p 4\n  0 filter1Cutof:20>100/4\nend\n", compile, 1,
         "orvex: t.orvex:9:5: unknown controller \"filter1Cutof\" (ccN, a patch controller such as filter1Cutoff, or "
         "LABEL.PARAMETER); did you mean filter1Cutoff?"},
        {patchWith("") + "events\n  0 lead cc filterCutoff 64\nend\n", compile, 1,
         "orvex: t.orvex:9:13: unknown controller \"filterCutoff\" (a number, a patch controller such as "
         "filter1Cutoff, or LABEL.PARAMETER); did you mean filter1Cutoff or filter2Cutoff?"},
        {echoChain + "pattern p 4\n  0 echo.feedbak:64\nend\n", compile, 1,
         "orvex: t.orvex:9:5: no controller for \"echo.feedbak\" (a node parameter needs its chain earlier in the "
         "source and \"controllers N\" on its node); did you mean echo.feedback?"},
        // A block without its end is named where it starts.
        {"pattern bass 4\n  0 C2/2\n" + patchWith(""), compile, 1,
         "orvex: t.orvex:1:1: pattern \"bass\" has no \"end\": line 3 starts \"patch\" inside it; add \"end\" before "
         "that line"},
        {patchWith("") + "events\n  0 lead on C4 100\n", compile, 1,
         "orvex: t.orvex:8:1: events has no \"end\": the file ends inside it"},
        // Keys beyond the last note.
        {patchWith("") + "pattern p 4\n  0 C10\nend\n", compile, 1,
         "orvex: t.orvex:9:5: key 132 (C10) is outside 0..127: notes run from C-1 to G9"},
        {patchWith("") + "pattern p 4\n  0 G#9/2\nend\n", compile, 1,
         "orvex: t.orvex:9:5: key 128 (G#9) is outside 0..127"},
        {patchWith("") + "pattern p 4\n  0 off:Cb-1\nend\n", compile, 1, "orvex: t.orvex:9:5: key -1 (Cb-1) is outside "
                                                                          "0..127"},
        {patchWith("") + "events\n  0 lead on C10 100\nend\n", compile, 1,
         "orvex: t.orvex:9:13: key 132 (C10) is outside 0..127"},
        // Did you mean: statements, fields, sources, targets, envelope parts, units.
        {"tmepo 120\n", compile, 1, "orvex: t.orvex:1:1: unknown statement \"tmepo\"; did you mean tempo?"},
        {patchWith("  osc1Levl 1"), compile, 1, "orvex: t.orvex:2:3: unknown patch field \"osc1Levl\"; did you mean "
                                                "osc1Level?"},
        {patchWith("  route Envelop1 -> Amplitude 1"), compile, 1,
         "orvex: t.orvex:2:9: unknown modulation source \"Envelop1\" (Envelope1..4, Lfo1, Lfo2, Osc1..3, or a source "
         "code); did you mean Envelope1?"},
        {patchWith("  route Envelope1 -> Amplitud 1"), compile, 1,
         "orvex: t.orvex:2:22: unknown modulation target \"Amplitud\"; did you mean Amplitude?"},
        {patchWith("  envelopes 1 atack 0.01"), compile, 1,
         "orvex: t.orvex:2:15: expected attack, decay, sustain or release, found \"atack\"; did you mean attack?"},
        {patchWith("  envelopes 1 attack 440Hz"), compile, 1,
         "orvex: t.orvex:2:22: envelopes 1 attack takes a time for the whole sweep 0..1 (10ms, 0.5s) or a level step "
         "per sample, not \"440Hz\""},
        {chainWith("  reverb r <- c  roomSize 2s"), compile, 1,
         "orvex: t.orvex:5:27: roomSize takes a plain number (it has no unit), not \"2s\""},
        {"patch 0\nend\nchain 0\n  mix out <- e\n  tapeecho e <- c  delayTime 12s\n  channel c\nend\n", compile, 1,
         "orvex: t.orvex:5:30: delayTime 12s has no value in the engine: it takes a delay time up to 10 s"},
        // Commands and options.
        {"", "rendr", 2, "orvex: unknown command \"rendr\"; did you mean render?"},
        {"", "render -o x.wav --quite", 2, "orvex: unknown option --quite; did you mean --quiet?"},
        {"", "render -o x.wav --stat", 2, "orvex: unknown option --stat; did you mean --start or --stats?"},
    };
    for (const Case& c : cases) {
        // All rows share the lines below, so without the trace a failure would not show which
        // source and command it belongs to.
        SCOPED_TRACE(c.source + "$ orvex " + c.command);
        // Each source replaces the one before under the same name. The rows without a source test
        // the command line alone and never name the file.
        if (!c.source.empty())
            writeText("t.orvex", c.source);
        RunResult result = run(c.command);
        // Expectations rather than assertions, so one wrong message does not hide the results of
        // the rows after it.
        EXPECT_EQ(result.status, c.status);
        // Compares just the first expected.size() characters. A shorter stderr, even an empty one,
        // compares unequal and fails without an exception, because the start position 0 is valid
        // in any string. The whole stderr is printed as the comparison itself yields only a
        // number.
        EXPECT_EQ(result.err.compare(0, c.expected.size(), c.expected), 0) << result.err;
    }
}
