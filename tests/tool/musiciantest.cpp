// The orvex tool as a musician uses it: standard input and output, sources where blocks
// go, stretches of a render, solo and mute, stems, gain and normalizing, samples that are
// not finite, concert pitch, the cap on events, the warnings that save hours, the worked
// example of docs/trackformat.md, and the command line's help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "blockfixtures.h"
#include "commands/loudnessmeter.h"
#include "toolrun.h"

using namespace OrvexTool;

namespace {

// Two named instrument channels with sends, two buses, and a sample-and-hold LFO, whose
// random values must stay those of the full piece when a channel is muted. {V0} {S0}
// {V1} {S1} stand for the volumes and sends of the two channels' mix nodes.
const char* const mixSource = R"(tempo 120
patch 0 lead
  osc1Waveform saw  filterMode single  filter1Cutoff 0.1
  lfo1Waveform samplehold  lfo1Rate 0.0005  lfo1PerVoice on
  envelopes 1 attack 0.01 release 0.0005
  route Envelope1 -> Amplitude 1
  route Lfo1 -> Filter1Cutoff 0.05
end
patch 1 bass
  osc1Waveform square
  envelopes 1 attack 0.01 release 0.0005
  route Envelope1 -> Amplitude 1
end
chain lead
  mix out <- src  volume {V0}  sends {S0}
  channel src
end
chain bass
  mix out <- src  volume {V1}  pan -0.5  sends {S1}
  channel src
end
chain 16
  mix out <- verb
  reverb verb <- in  roomSize 0.8  dryAmount 0
  channel in
end
chain 17
  mix out <- echo  sends 0 0 0 0 0.5
  tapeecho echo <- in  feedback 0.4  delayTime 0.01
  channel in
end
pattern riff 8
  0 C4/2  2 Eb4/2  4 G4/3  7 Bb4/1
end
pattern low 8
  0 C2/4  4 G1/4
end
sequence lead riff*2
sequence bass low*2
)";

// Replaces the first occurrence of each key, which is enough as every placeholder stands once in
// the source. A key that is not there makes find return npos, and replace then throws
// std::out_of_range, so a mistyped key cannot go unnoticed.
std::string substituted(std::string text, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& value : values) {
        size_t at = text.find(value.first);
        text.replace(at, value.first.size(), value.second);
    }
    return text;
}

// The mute tests pick entries out of this list by index: 1 is the lead's sends, 2 and 3 are the
// bass's volume and sends. Keep the order when adding to it. The amounts of a sends list belong to
// the buses from 16 upwards, so the lead feeds bus 16 with 0.3 and bus 17 with 0.4.
const std::vector<std::pair<std::string, std::string>> fullMix = {
    {"{V0}", "0.8"}, {"{S0}", "0.3 0.4"}, {"{V1}", "0.9"}, {"{S1}", "0.2"}};

// The frequency of the left channel of a float WAV from its rising zero crossings after
// the first tenth of a second, each placed between its two samples.
double measuredFrequency(const std::vector<float>& stereo)
{
    // Averages over the whole stretch between the first and the last crossing, so the error of
    // placing a crossing is divided by the number of periods. It needs at least two crossings to
    // give a frequency.
    double first = -1, last = -1;
    long crossings = 0;
    // The samples are interleaved, so an index of 2 * 4410 is frame 4410 and a step of 2 stays on
    // the left channel. Skipping that first tenth of a second leaves the attack out of the
    // measurement.
    for (size_t i = 2 * 4410; i + 2 < stereo.size(); i += 2) {
        float a = stereo[i], b = stereo[i + 2];
        if (a < 0 && b >= 0) {
            // A straight line between the two samples gives the crossing: with a = -0.25 and b =
            // 0.75 the fraction is -0.25 / -1 = 0.25, a quarter of the way to the second sample.
            double at = static_cast<double>(i / 2) + a / (a - b);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 periods; that many periods over their length in frames, times
    // 44100 frames a second, is the frequency in Hz.
    return (crossings - 1) / (last - first) * 44100.0;
}

// The distance between two frequencies with 1200 to the octave, positive when the first is the
// higher. At 440 Hz a tenth of a cent is about 0.025 Hz.
double cents(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

const char* const sineSource = R"(patch 0 sine
  osc1Waveform sine
  envelopes 1 attack 0.01
  route Envelope1 -> Amplitude 1
end
chain sine
  mix out <- src
  channel src
end
events
  0 sine on A4 200
end
)";

// Channel 1 produces NaN from 0.5 s (a resonance the filter cannot take) and sends it to
// bus 16; channel 0 plays cleanly before and after it.
const char* const nanSource = R"(tempo 120
patch 0 pad
  osc1Waveform sine
  route Envelope1 -> Amplitude 1
end
patch 1 lead
  osc1Waveform saw  filterMode single  filter1Resonance 4
  route Envelope1 -> Amplitude 1
end
chain pad
  mix out <- src
  channel src
end
chain lead
  mix out <- src  sends 0.5
  channel src
end
chain 16
  mix out <- verb
  reverb verb <- in
  channel in
end
events
  0 pad on C4 100
  22050 lead on C4 100
  30000 lead off C4
  40000 pad off C4
end
)";

float peakOf(const std::vector<float>& samples)
{
    // Takes both channels together. A NaN never compares greater, so std::max keeps the peak found
    // before it; an empty list gives 0.
    float peak = 0;
    for (float x : samples)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

double loudnessOf(const std::vector<float>& stereo)
{
    // The meter counts frames, hence half the number of interleaved samples. It is the meter from
    // the tool's own commands, so agreement with it alone would not prove the scale right; the
    // ffmpeg test compares against an independent one.
    LoudnessMeter meter;
    meter.add(stereo.data(), static_cast<int>(stereo.size() / 2));
    return meter.integrated();
}

} // namespace

TEST_F(ToolCommand, StandardOutputAndInputGiveTheSameBytesAsFiles)
{
    writeText("mix.orvex", substituted(mixSource, fullMix));
    ASSERT_EQ(run("compile mix.orvex -o mix.track").status, 0);
    // The second argument of run names the file that becomes the command's standard input.
    RunResult compiled = run("compile - -o -", "mix.orvex");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(std::vector<unsigned char>(compiled.out.begin(), compiled.out.end()), fileBytes(path("mix.track")));

    for (const char* format : {"s16", "f32"}) {
        SCOPED_TRACE(format);
        std::string options = std::string(" --format ") + format + " --seconds 3";
        ASSERT_EQ(run("render mix.track -o file.wav" + options).status, 0);
        std::vector<unsigned char> file = fileBytes(path("file.wav"));
        // A compiled block and a source, each once by name and once through standard input:
        // whichever way the track arrives, the render has to be the same.
        for (const auto& input : std::vector<std::pair<std::string, std::string>>{
                 {"mix.track", "/dev/null"}, {"mix.orvex", "/dev/null"}, {"-", "mix.track"}, {"-", "mix.orvex"}}) {
            SCOPED_TRACE(input.first + " < " + input.second);
            RunResult piped = run("render " + input.first + " -o -" + options, input.second);
            ASSERT_EQ(piped.status, 0) << piped.err;
            // The whole file is compared and not just its samples, so the WAV header on standard
            // output has to carry the same lengths as the one written to a file.
            EXPECT_EQ(std::vector<unsigned char>(piped.out.begin(), piped.out.end()), file);
        }
    }
    // With the WAV on stdout, the figures go to stderr.
    RunResult stats = run("render mix.orvex -o - --seconds 1 --stats");
    ASSERT_EQ(stats.status, 0);
    // Figures printed into the same stream would damage the WAV, so its first four bytes are
    // checked as well as where the figures went.
    EXPECT_EQ(stats.out.compare(0, 4, "RIFF"), 0);
    EXPECT_NE(stats.err.find("peak"), std::string::npos) << stats.err;

    RunResult info = run("info -", "mix.orvex");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("track: standard input"), std::string::npos) << info.out;
    RunResult dumped = run("dump mix.orvex");
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // A dump of the source has to equal a dump of its compiled block.
    EXPECT_EQ(dumped.out, run("dump mix.track").out);
}

TEST_F(ToolCommand, FilesThatAreNeitherSayWhatWasExpected)
{
    // The beginning of a WAV file, a likely mistake on the command line. The last argument of the
    // checks below lists the files that may exist afterwards, so an output file left behind by a
    // refused command is a failure too.
    write("noise.bin", {'R', 'I', 'F', 'F', 0x24, 0x08, 0, 0, 'W', 'A', 'V', 'E'});
    for (const char* command : {"render noise.bin -o out.wav", "info noise.bin", "dump noise.bin", "play noise.bin"})
        expectRejected(run(command), 1, "orvex: noise.bin: ", "neither a track block nor a track source",
                       {"noise.bin"});
    expectRejected(run("compile noise.bin -o out.track"), 1, "orvex: noise.bin: ", "binary data, not a track source",
                   {"noise.bin"});
    // Bytes that are no text reach the message escaped, never raw.
    writeText("odd.orvex", "\x1b[2J\x7f\xff\xe2\x99\xaf\n");
    // The first bytes would clear a terminal if printed raw, so they and the bytes 0x7F and 0xFF
    // appear as escapes. The last three are the sharp sign in valid UTF-8 and stay as they are.
    RunResult odd = run("compile odd.orvex -o out.track");
    expectRejected(odd, 1, "orvex: odd.orvex:1:1: ", "unknown statement \"\\x1B[2J\\x7F\\xFF\xe2\x99\xaf\"",
                   {"noise.bin", "odd.orvex"});
    // No input file is given to run here, and the message for the resulting empty input names
    // standard input in place of a path.
    expectRejected(run("render - -o out.wav"), 1, "orvex: standard input: ", "empty file", {"noise.bin", "odd.orvex"});
}

TEST_F(ToolCommand, StartAndEndCutTheSameStretchAsAFullRender)
{
    writeText("mix.orvex", substituted(mixSource, fullMix));
    // The full render is the reference, and each stretch has to equal it sample for sample. A
    // render that simply began at the start time would lack the voices, the reverb and echo tails
    // and the LFO's state from before.
    ASSERT_EQ(run("render mix.orvex -o full.wav --format f32 --block 1000 --seconds 6").status, 0);
    std::vector<float> full = floatData(fileBytes(path("full.wav")));
    // The options as typed, and the frames they stand for at 44100 a second.
    struct Case {
        std::string options;
        int64_t start, end;
    };
    const Case cases[] = {
        {"--start 1.5 --end 3", 66150, 132300},
        {"--start=0.75 --frames=1000", 33075, 34075},
        {"--start 2:1 --end 3:3", 88200, 88200 + 6 * 22050}, // 120 bpm: a bar is 2 s, a beat 0.5 s
        {"--start 3 --seconds 0", 132300, 132300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RunResult result = run("render mix.orvex -o part.wav --format f32 --block 1000 " + c.options);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<float> part = floatData(fileBytes(path("part.wav")));
        // Two samples a frame, hence the factor 2. Bars and beats count from 1: 2:1 is 2 s or
        // frame 88200, and 3:3 is 4 s and two beats, 5 s or frame 220500. In the last case both
        // ends are the same and the WAV has to hold no samples at all.
        EXPECT_EQ(part, std::vector<float>(full.begin() + 2 * c.start, full.begin() + 2 * c.end));
    }
    const std::vector<std::string> before = files();
    // An end before the start is a wrong command line, status 2, and must not leave a file. In the
    // next check beat 5 does not exist in a bar of four.
    expectRejected(run("render mix.orvex -o new.wav --start 3 --end 2"), 2, "orvex: --end lies before --start", "",
                   before);
    expectRejected(run("render mix.orvex -o new.wav --start 1:5"), 2, "orvex: --start takes bar:beat", "", before);
}

TEST_F(ToolCommand, MutedChannelsRenderAsTheSourceWithTheirMixSilenced)
{
    writeText("mix.orvex", substituted(mixSource, fullMix));
    // Silencing the lead in its mix, with volume 0 and all six sends at 0, is what --mute has to
    // match. Its voices still run and use up random values, so the sample-and-hold LFO gives the
    // other channels the same values as in the full piece. Removing the channel's notes would not
    // be the same.
    writeText("nolead.orvex", substituted(mixSource, {{"{V0}", "0"}, {"{S0}", "0 0 0 0 0 0"}, fullMix[2], fullMix[3]}));
    std::string silentBuses;
    // Builds 17,18,19,20,21: all buses except 16, with a comma before each number but the first.
    for (int bus = 17; bus <= 21; ++bus)
        silentBuses += (bus > 17 ? "," : "") + std::to_string(bus);
    const std::string options = " --format f32 --seconds 5 --block 3000";
    ASSERT_EQ(run("render mix.orvex -o full.wav" + options).status, 0);
    ASSERT_EQ(run("render nolead.orvex -o nolead.wav" + options).status, 0);
    ASSERT_EQ(run("render nolead.orvex -o nolead-one-bus.wav --mute " + silentBuses + options).status, 0);
    // Both instruments have volume 0 but keep their sends, and the other buses are muted, so what
    // remains is bus 16 alone. It is the reference for --solo 16.
    writeText("sendsonly.orvex", substituted(mixSource, {{"{V0}", "0"}, fullMix[1], {"{V1}", "0"}, fullMix[3]}));
    ASSERT_EQ(run("render sendsonly.orvex -o bus16.wav --mute " + silentBuses + options).status, 0);
    // Together the cases set out the rules of solo. Naming only instruments leaves all buses
    // sounding; naming a bus as well silences the buses that are not named; naming a bus alone
    // keeps the instruments feeding it but not their direct sound. A name and a number mean the
    // same channel, and solo and mute can be combined.
    const std::pair<std::string, std::string> cases[] = {
        {"--mute lead", "nolead.wav"},
        {"--mute 0", "nolead.wav"},
        {"--solo bass", "nolead.wav"},
        {"--solo=bass,16", "nolead-one-bus.wav"},
        {"--solo 1 --mute 17,18,19,20,21", "nolead-one-bus.wav"},
        {"--solo 16", "bus16.wav"}, // a bus alone: what the whole piece sends it
    };
    std::vector<float> full = floatData(fileBytes(path("full.wav")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        RunResult result = run("render mix.orvex -o muted.wav " + c.first + options);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<float> muted = floatData(fileBytes(path("muted.wav")));
        EXPECT_EQ(muted, floatData(fileBytes(path(c.second))));
        // Guards against a mute without effect: the result must also differ from the full mix.
        EXPECT_NE(muted, full);
    }
    // The mini variant mutes alike, and a muted track is still a track: every channel muted
    // is silence.
    ASSERT_EQ(run("render mix.orvex -o a.wav --mini --mute lead" + options).status, 0);
    ASSERT_EQ(run("render nolead.orvex -o b.wav --mini" + options).status, 0);
    EXPECT_EQ(fileBytes(path("a.wav")), fileBytes(path("b.wav")));
    // With both instruments muted the buses receive nothing either, so every sample has to be
    // exactly 0, not merely small.
    ASSERT_EQ(run("render mix.orvex -o none.wav --mute 0,1" + options).status, 0);
    std::vector<float> none = floatData(fileBytes(path("none.wav")));
    EXPECT_EQ(none, std::vector<float>(none.size(), 0.0f));
    const std::vector<std::string> before = files();
    expectRejected(run("render mix.orvex -o x.wav --solo drums"), 2, "orvex: --solo takes a whole number", "", before);
}

TEST_F(ToolCommand, StemsAreTheSoloRendersOfEveryChannelThatPlays)
{
    writeText("mix.orvex", substituted(mixSource, fullMix));
    // The start and length are part of the options, so the stems are also checked as stretches cut
    // out of the piece.
    const std::string options = " --format f32 --block 3000 --start 0.5 --seconds 4";
    RunResult stems = run("render mix.orvex --stems parts -o mix.wav" + options);
    ASSERT_EQ(stems.status, 0) << stems.err;
    EXPECT_EQ(stems.err, "");
    // Named by the source's channel names; the buses without a chain make no stem.
    const std::pair<std::string, std::string> expected[] = {
        {"lead", "0"}, {"bass", "bass"}, {"bus16", "16"}, {"bus17", "17"}};
    // The first name is the stem's file, the second what is given to --solo. Lead is soloed by
    // number and bass by name, while the buses, which have no names in the source, become bus16
    // and bus17.
    for (const auto& stem : expected) {
        SCOPED_TRACE(stem.first);
        ASSERT_EQ(run("render mix.orvex -o solo.wav --solo " + stem.second + options).status, 0);
        EXPECT_EQ(fileBytes(path("parts/" + stem.first + ".wav")), fileBytes(path("solo.wav")));
    }
    // Stems need no mix beside them. This run writes parts again without the start and length, so
    // it has to come after the comparisons above.
    RunResult listed = run("render mix.orvex --stems parts --quiet");
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(run("render mix.orvex -o whole.wav" + options).status, 0);
    // Writing stems in the same run must not change the mix: it equals a plain render, byte for
    // byte.
    EXPECT_EQ(fileBytes(path("mix.wav")), fileBytes(path("whole.wav")));
    std::vector<std::string> before = files();
    expectRejected(run("render mix.orvex --stems parts --solo lead"), 2, "orvex: --stems renders every channel solo",
                   "", before);
    writeText("notadir", "x");
    // The list is taken again because notadir has been added since. A directory that cannot be
    // used ends with status 1, whereas stems together with solo contradict each other on the
    // command line and end with status 2.
    before = files();
    expectRejected(run("render mix.orvex --stems notadir"), 1, "orvex: notadir: not a directory", "", before);
}

TEST_F(ToolCommand, GainAndNormalizeScaleTheFloatsOfTheRender)
{
    writeText("mix.orvex", substituted(mixSource, fullMix));
    const std::string options = " --format f32 --seconds 5 --quiet";
    ASSERT_EQ(run("render mix.orvex -o plain.wav" + options).status, 0);
    const std::vector<float> plain = floatData(fileBytes(path("plain.wav")));
    // A gain is one float product per sample, by 10^(dB/20) rounded to float; 0 dB keeps the bits.
    ASSERT_EQ(run("render mix.orvex -o gain.wav --gain -6" + options).status, 0);
    // The factor is worked out in double and rounded once to float, about 0.501 for -6 dB. The
    // comparison below is exact, so a product taken in double or applied in several steps could
    // differ in the last bit.
    const float factor = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    std::vector<float> scaled;
    for (float x : plain)
        scaled.push_back(x * factor);
    EXPECT_EQ(floatData(fileBytes(path("gain.wav"))), scaled);
    ASSERT_EQ(run("render mix.orvex -o zero.wav --gain=0dB" + options).status, 0);
    EXPECT_EQ(fileBytes(path("zero.wav")), fileBytes(path("plain.wav")));

    RunResult peak = run("render mix.orvex -o peak.wav --normalize -3dBFS --stats" + options);
    ASSERT_EQ(peak.status, 0) << peak.err;
    // The peak is measured again from the written file; a float WAV is precise enough for a
    // tolerance of 0.00001 dB.
    EXPECT_NEAR(20 * std::log10(peakOf(floatData(fileBytes(path("peak.wav"))))), -3.0, 1e-5);
    // The options hold --quiet as well as --stats, and the figures still have to appear.
    EXPECT_NE(peak.out.find("gain: "), std::string::npos) << peak.out;
    EXPECT_NE(peak.out.find("to -3.00 dBFS)"), std::string::npos) << peak.out;
    for (double target : {-23.0, -14.0}) {
        SCOPED_TRACE(target);
        // std::to_string writes -23.000000, so this also covers a target with decimals and the
        // unit in small letters; the ffmpeg test uses capitals.
        RunResult loud = run("render mix.orvex -o loud.wav --normalize " + std::to_string(target) + "lufs" + options);
        ASSERT_EQ(loud.status, 0) << loud.err;
        EXPECT_NEAR(loudnessOf(floatData(fileBytes(path("loud.wav")))), target, 0.001);
    }
    // The 16-bit conversion clips what a gain pushes beyond full scale, and says so.
    RunResult clipping = run("render mix.orvex -o hot.wav --gain 30 --quiet --seconds 5");
    ASSERT_EQ(clipping.status, 0);
    EXPECT_NE(clipping.err.find("samples clip in 16 bits; give less gain, or --format f32"), std::string::npos)
        << clipping.err;
    // Silence has no level to bring anywhere: it is written as it is.
    RunResult silent = run("render mix.orvex -o silent.wav --mute 0,1 --normalize -1dBFS" + options);
    ASSERT_EQ(silent.status, 0);
    EXPECT_NE(silent.err.find("the render is silent; it is written unchanged"), std::string::npos) << silent.err;

    const std::vector<std::string> before = files();
    // A level without a unit, a word, the unit of a level given to a gain, a gain out of range,
    // and a gain together with normalizing. Each must be refused before a file is written.
    for (const char* wrong : {"--normalize -14", "--normalize loud", "--gain 3dBFS", "--gain 300",
                              "--gain 1 --normalize -1dBFS"}) {
        SCOPED_TRACE(wrong);
        RunResult result = run(std::string("render mix.orvex -o x.wav ") + wrong);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.compare(0, 7, "orvex: "), 0);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(ToolCommand, GainsAgreeWithFfmpegsLoudnessMeter)
{
    // The shell looks for ffmpeg first, so a machine without it skips this test and does not fail
    // it.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    writeText("mix.orvex", substituted(mixSource, fullMix));
    ASSERT_EQ(run("render mix.orvex -o loud.wav --normalize -18LUFS --seconds 5 --quiet").status, 0);
    // ffmpeg writes its report to standard error, hence the redirection into awk. There the value
    // stands on the line after the heading, as its second word, and the last report seen wins.
    std::string command = "ffmpeg -nostats -hide_banner -i '" + path("loud.wav") +
                          "' -filter_complex ebur128 -f null - 2>&1 | awk '/Integrated loudness:/ { getline; v = $2 } "
                          "END { print v }' >'" + path("ffmpeg.txt") + "'";
    // The status of a pipe is that of its last command, here awk. If ffmpeg itself fails there is
    // no number to read, and std::stod throws, which also fails the test.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The report gives one decimal, so the tolerance cannot be much tighter than this.
    EXPECT_NEAR(std::stod(readText(path("ffmpeg.txt"))), -18.0, 0.1);
}

TEST_F(ToolCommand, SamplesThatAreNotFiniteAreCountedApartWithTheirChannel)
{
    writeText("nan.orvex", nanSource);
    // Threads, the mini variant and block sizes that do not divide 22050 must not change which
    // frame and channel are reported.
    for (const char* options : {"", " --threads 2 --block 1000", " --mini --block 777"}) {
        SCOPED_TRACE(options);
        RunResult result = run(std::string("render nan.orvex -o nan.wav --format f32 --stats") + options);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<float> samples = floatData(fileBytes(path("nan.wav")));
        size_t first = 0;
        while (first < samples.size() && std::isfinite(samples[first]))
            ++first;
        // Two samples a frame, so half the index is the frame: the very one at which the lead's
        // note starts.
        ASSERT_EQ(first / 2, 22050u);
        // A NaN is not a clipped sample and must not be counted as one. The lead also sends its
        // NaN to bus 16, but the report has to name the channel it came from.
        EXPECT_NE(result.out.find("clipped samples: 0 of"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("the first at 0.500 s, from channel 1 (lead)"), std::string::npos) << result.out;
    }
    // A bus that makes its own NaN is named as the bus, even while instruments feed it.
    std::string verb = substituted(mixSource, fullMix);
    // 15 is the length of the text searched for, so the line is replaced up to its end and the mix
    // node of bus 16 gets one more field.
    verb.replace(verb.find("mix out <- verb"), 15, "mix out <- verb  lowGain 1000");
    writeText("verb.orvex", verb);
    RunResult bus = run("render verb.orvex -o verb.wav --stats");
    ASSERT_EQ(bus.status, 0);
    EXPECT_NE(bus.out.find(", from bus 16"), std::string::npos) << bus.out;
    // Without --stats the render still says so.
    RunResult quiet = run("render nan.orvex -o nan.wav");
    EXPECT_NE(quiet.err.find("samples are not finite (NaN or infinity); --stats tells"), std::string::npos)
        << quiet.err;
    // play tells it once, with the time and the channel, over the status line.
    RunResult played = run("play nan.orvex --start 4");
    // The fault lies at 0.5 s, before the start at 4 s, so the report has to come from the part
    // rendered ahead. At 120 beats a minute 0.5 s is the second beat of bar 1. The track ends 4 s
    // after its last event, at about 4.9 s, which leaves under a second to play.
    EXPECT_EQ(played.status, 0);
    EXPECT_NE(played.err.find("nan.orvex: samples that are not finite (NaN or infinity) from 0:00.5 bar 1:2, "
                              "produced by channel 1 (lead)"),
              std::string::npos)
        << played.err;
}

TEST_F(ToolCommand, WarningsThatSaveHours)
{
    // A note without its off, per channel, where the first such note starts.
    writeText("held.orvex", std::string(sineSource) + "pattern riff 4\n  0 C4 E4/1 G4\nend\nsequence sine riff\n");
    RunResult held = run("compile held.orvex -o held.track");
    ASSERT_EQ(held.status, 0);
    EXPECT_NE(held.err.find("held.orvex:11:3: warning: channel 0 (sine) still holds 3 notes at the end of the track "
                            "(A4, C4, G4, the first started here)"),
              std::string::npos)
        << held.err;
    // The same notes, now ended in three ways: G4 by its length, C4 by an off that names no key,
    // and A4 by a timed off in a second events block. No warning may be left.
    writeText("ended.orvex", std::string(sineSource) + "pattern riff 4\n  0 C4 G4/1\n  3 off\nend\nsequence sine riff\n"
                                                       "events\n  9000 sine off A4\nend\n");
    RunResult ended = run("compile ended.orvex -o ended.track");
    EXPECT_EQ(ended.err, "");
    // A start past the end of the track.
    writeText("sine.orvex", sineSource);
    // The only event is at frame 0, so the track ends at 4 s. A start beyond it is allowed, with
    // status 0 and a warning, because the command can be carried out.
    RunResult late = run("render sine.orvex -o late.wav --start 9");
    ASSERT_EQ(late.status, 0);
    EXPECT_NE(late.err.find("orvex: warning: --start 0:09.0 lies past the end of the track, 0:04.0 (its last event "
                            "plus 4 s): the WAV is empty"),
              std::string::npos)
        << late.err;
    // With a length given there is something to render after the end, so the warning is a
    // different one.
    RunResult tail = run("render sine.orvex -o late.wav --start 9 --seconds 1");
    EXPECT_NE(tail.err.find("only the tails of voices and effects remain"), std::string::npos) << tail.err;
    RunResult played = run("play sine.orvex --start 9");
    EXPECT_EQ(played.status, 0);
    EXPECT_NE(played.err.find("lies past the end of the track, 0:04.0 (its last event plus 4 s): nothing to play"),
              std::string::npos)
        << played.err;
}

TEST_F(ToolCommand, ConcertTuningPutsA4At440HertzAndDumpsAsPlainFields)
{
    writeText("engine.orvex", sineSource);
    writeText("concert.orvex", std::string("tuning concert\n") + sineSource);
    // From 347.4112 Hz to 440 Hz is 1200 * log2(440 / 347.4112), about 409 cents: 4 semitones and
    // 9 cents. That is where the transpose of 4 in the dump below comes from.
    const std::pair<const char*, double> cases[] = {{"engine.orvex", 347.4112}, {"concert.orvex", 440.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        RunResult result = run(std::string("render ") + c.first + " -o sine.wav --format f32 --seconds 3");
        ASSERT_EQ(result.status, 0) << result.err;
        double frequency = measuredFrequency(floatData(fileBytes(path("sine.wav"))));
        EXPECT_LT(std::fabs(cents(frequency, c.second)), 0.1) << frequency;
    }
    ASSERT_EQ(run("compile concert.orvex -o concert.track").status, 0);
    RunResult dumped = run("dump concert.track");
    ASSERT_EQ(dumped.status, 0);
    EXPECT_NE(dumped.out.find("osc1Transpose 4"), std::string::npos) << dumped.out;
    EXPECT_EQ(dumped.out.find("tuning"), std::string::npos);
    // The dump has no tuning statement but fields that already hold the offset. Compiling it must
    // give the same bytes; if the statement were dumped as well, the offset would be added twice.
    writeText("again.orvex", dumped.out);
    ASSERT_EQ(run("compile again.orvex -o again.track").status, 0);
    EXPECT_EQ(fileBytes(path("again.track")), fileBytes(path("concert.track")));
    // A detune controller sets the field outright, without the offset: the compiler says so.
    writeText("moved.orvex", std::string("tuning concert\n") + sineSource + "events\n  100 sine cc osc1Detune 64\nend\n");
    // The warning is placed at 1:1, the tuning statement, because that is what the controller
    // change overrides.
    RunResult moved = run("compile moved.orvex -o moved.track");
    ASSERT_EQ(moved.status, 0);
    EXPECT_NE(moved.err.find("moved.orvex:1:1: warning: controller changes of the oscillators' transposes"),
              std::string::npos)
        << moved.err;
}

TEST_F(ToolCommand, AnEndlessSourceIsRefusedAtTheStatementThatGrowsTooLarge)
{
    // A few hundred bytes asking for 10^10 events: 1000 controller moves of 100000 steps, 10000 times.
    std::string endless = "patch 0\nroute Envelope1 -> Amplitude 1\nend\nchain 0\nmix m <- c\nchannel c\nend\n"
                          "pattern p 1\n0";
    for (int i = 0; i < 10; ++i)
        endless += " cc1:0>9/100000";
    endless += "\nend\nsequence 0 p*10000 p*10000\n";
    writeText("endless.orvex", endless);
    expectRejected(run("compile endless.orvex -o out.track"), 1, "orvex: endless.orvex:11:12: ",
                   "grows beyond 4194304 events, the most a track can hold", {"endless.orvex"});
    // Exactly at the cap the sequence fits; the one timed event beside it does not.
    std::string full = "patch 0\nroute Envelope1 -> Amplitude 1\nend\nchain 0\nmix m <- c\nchannel c\nend\n"
                       "pattern p 1\n0 cc1:0>9/1048576\nend\nevents\n0 0 on C4 1\nend\nsequence 0 p*4\n";
    writeText("full.orvex", full);
    expectRejected(run("render full.orvex -o out.wav"), 1, "orvex: full.orvex:14:12: ", "grows beyond 4194304 events",
                   {"endless.orvex", "full.orvex"});
}

TEST_F(ToolCommand, EventsOnAChannelWithoutAPatchGetAWarning)
{
    writeText("stray.orvex", std::string(sineSource) + "events\n  0 3 on C4 100\nend\nsequence 5 riff\npattern riff 1\n"
                                                       "  0 C4\nend\n");
    RunResult result = run("compile stray.orvex -o stray.track");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("stray.orvex:14:5: warning: channel 3 has no patch; the engine never plays its events"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("stray.orvex:16:10: warning: channel 5 has no patch"), std::string::npos) << result.err;
}

TEST_F(ToolCommand, TheWorkedExampleOfTheFormatDocumentCompilesAndRenders)
{
    // The example is the first ```orvex block after the heading "A worked example".
    std::string doc = readText(sourcePath("docs/trackformat.md"));
    // Searching from the heading makes sure that an earlier example in the document is not taken
    // by mistake. Renaming the heading or the fence's language breaks this test.
    size_t heading = doc.find("## A worked example");
    ASSERT_NE(heading, std::string::npos);
    size_t start = doc.find("```orvex\n", heading);
    ASSERT_NE(start, std::string::npos);
    // Skips the opening fence, 9 characters with its newline; the example then runs to the next
    // fence.
    start += 9;
    std::string example = doc.substr(start, doc.find("```", start) - start);
    writeText("song.orvex", example);
    RunResult compiled = run("compile song.orvex -o song.track");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(compiled.err, ""); // no warnings
    RunResult rendered = run("render song.orvex -o song.wav --stats");
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    // Eight bars at the example's tempo, then the default 4 s: its last event is the final
    // note off on the downbeat of bar 9.
    std::vector<int16_t> pcm = pcmData(fileBytes(path("song.wav")));
    // The list holds both channels, so this is a lower bound of 10 s, loose enough for the example
    // to be edited.
    EXPECT_GT(pcm.size(), 2u * 44100 * 10);
    EXPECT_NE(rendered.out.find("clipped samples: 0"), std::string::npos) << rendered.out;
}

TEST_F(ToolCommand, PlayReportsTheEnginesFaultInOneLine)
{
    // A voice of this patch fails to start; --start renders up to its note before anything
    // sounds, so the fault comes out of the silent rendering ahead.
    writeText("fault.orvex", "patch 0\n  route Envelope1 -> Amplitude 1 depthSource 4\nend\n"
                             "chain 0\n  mix out <- c\n  channel c\nend\nevents\n  22050 0 on C4 100\nend\n");
    // The note is at 0.5 s and the start at 1 s, so the voice is started while the tool renders
    // ahead.
    RunResult result = run("play fault.orvex --start 1");
    EXPECT_EQ(result.status, 1);
    // The engine's message carries the place in its source, so adding or removing lines above that
    // point in voice.cpp means changing the number here.
    EXPECT_NE(result.err.find("orvex: fault.orvex: At src/libs/orvex/liborvex/voice/voice.cpp:880: "), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.back(), '\n');
}

TEST_F(ToolCommand, EveryCommandAnswersHelpAndTheToolItsVersion)
{
    for (const char* command : {"render", "play", "compile", "dump", "info", "import", "export", "midi-ports"}) {
        SCOPED_TRACE(command);
        // Three ways to ask for the same help. Each has to end with status 0 and print to standard
        // output, with nothing on standard error.
        for (std::string form : {std::string(command) + " --help", std::string(command) + " -h",
                                 std::string("help ") + command}) {
            RunResult result = run(form);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            // 13 is the length of the words before the command's name, so the comparison covers
            // exactly those and the name itself.
            EXPECT_EQ(result.out.compare(0, 13 + std::strlen(command), std::string("usage: orvex ") + command), 0)
                << result.out;
            EXPECT_NE(result.out.find("Exit status"), std::string::npos);
        }
    }
    EXPECT_NE(run("play --help").out.find("--loop A B"), std::string::npos);
    // Pieces of the help for live playing that must not be lost when the text is edited, among
    // them an entry of the controller list.
    for (const char* live : {"--midi [PORT]", "--keys", "--latency MS", "--record FILE", "12 filter1Cutoff", "Example"})
        EXPECT_NE(run("play --help").out.find(live), std::string::npos) << live;
    EXPECT_NE(run("render --help").out.find("--start T"), std::string::npos);
    RunResult version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.compare(0, 6, "orvex "), 0);
}
