// The LV2 instrument in the project's own lilv host: MIDI at fixed block sizes gives the
// bytes of `orvex render --mini --block N` of the same events written as a track source;
// instances keep their own sounds; state keeps the chosen file; a file that fails is
// reported with its place and changes nothing; song mode follows the transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engines/enginerender.h"
#include "lilvhost.h"
#include "phrases.h"
#include "midi/midimessage.h"
#include "compiler/sourcecompiler.h"
#include "format/sourcewriter.h"
#include "toolrun.h"
#include "format/trackblock.h"

namespace {

using namespace OrvexTool;

constexpr uint8_t controllerChange = 2; // the track's command byte

class Plugin : public ToolCommand {
protected:
    // `orvex render --mini --format f32 --block N` of `sounds` with `events` at `times`,
    // written as a track source.
    std::vector<float> render(TrackBlock sounds, const std::vector<EventRecord>& events,
                              const std::vector<int64_t>& times, int64_t frames, int block)
    {
        sounds.events.clear();
        int64_t last = 0;
        for (size_t i = 0; i < events.size(); i++) {
            EventRecord event = events[i];
            event.delta = static_cast<int32_t>(times[i] - last);
            last = times[i];
            sounds.events.push_back(event);
        }
        writeText("phrase.orvex", writeSource(sounds));
        const RunResult result = run("render phrase.orvex --mini --format f32 --block " + std::to_string(block) +
                                     " --frames " + std::to_string(frames) + " -o phrase.wav");
        EXPECT_EQ(result.status, 0) << result.err;
        return floatData(fileBytes(path("phrase.wav")));
    }

    std::vector<float> renderPhrase(const TrackBlock& sounds, const std::vector<Midi>& phrase, int block,
                                    const std::vector<PortMove>& moves = {})
    {
        std::vector<EventRecord> events;
        std::vector<int64_t> times;
        // The same walk as play's, without a plugin: the events in the order the engine gets them.
        size_t next = 0, nextMove = 0;
        for (int64_t start = 0; start < phraseFrames; start += block) {
            for (; nextMove < moves.size() && moves[nextMove].frame <= start; nextMove++) {
                events.push_back({controllerChange, moves[nextMove].channel, moves[nextMove].controller,
                                  uint8_t(moves[nextMove].value), 0});
                times.push_back(start);
            }
            for (; next < phrase.size() && phrase[next].frame < start + block; next++) {
                EventRecord event;
                if (engineEvent(phrase[next].status, phrase[next].data1, phrase[next].data2, event)) {
                    events.push_back(event);
                    times.push_back(phrase[next].frame);
                }
            }
        }
        return render(sounds, events, times, phraseFrames, block);
    }

    static TrackBlock larkspill()
    {
        const std::vector<unsigned char> bytes = embeddedBytes();
        return readBlock(bytes.data(), bytes.size());
    }
    static TrackBlock tone() { return compileSource(toneSource, "tone.orvex"); }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

double peak(const std::vector<float>& samples, size_t from, size_t to)
{
    double most = 0;
    for (size_t i = from; i < std::min(to, samples.size()); i++)
        most = std::max(most, std::fabs(double(samples[i])));
    return most;
}

TEST_F(Plugin, MidiGivesTheBytesOfTheRenderAtTheSameBlockSize)
{
    // The bass's cutoff from its port before the first block, and moved again later.
    const std::vector<PortMove> moves = {{0, "ch4_cc12", 90, 3, 12}, {35000, "ch4_cc12", 30, 3, 12}};
    for (int block : {512, 37}) {
        HostedInstrument instrument(host());
        const std::vector<float> heard = playPhrase(instrument, larkspillPhrase, phraseFrames, block, moves);
        const std::vector<float> rendered = renderPhrase(larkspill(), larkspillPhrase, block, moves);
        EXPECT_TRUE(sameBits(heard, rendered)) << "block " << block;
        EXPECT_GT(peak(heard, 0, heard.size()), 0.05) << "block " << block;
        EXPECT_TRUE(instrument.log.empty()) << instrument.log.front();
    }
}

TEST_F(Plugin, TwoInstancesPlayTheirOwnSounds)
{
    writeText("tone.orvex", toneSource);
    HostedInstrument larkspillInstance(host());
    HostedInstrument toneInstance(host());
    toneInstance.chooseSounds(path("tone.orvex"));
    std::vector<float> loading;
    toneInstance.run(512, loading); // the worker swaps the sounds in after this block

    // Block by block, in turn, on one thread.
    std::vector<float> heardLarkspill, heardTone;
    size_t nextA = 0, nextB = 0;
    for (int64_t start = 0; start < phraseFrames; start += 512) {
        for (; nextA < larkspillPhrase.size() && larkspillPhrase[nextA].frame < start + 512; nextA++) {
            const Midi& m = larkspillPhrase[nextA];
            larkspillInstance.midi(uint32_t(m.frame - start), m.status, m.data1, m.data2);
        }
        for (; nextB < tonePhrase.size() && tonePhrase[nextB].frame < start + 512; nextB++) {
            const Midi& m = tonePhrase[nextB];
            toneInstance.midi(uint32_t(m.frame - start), m.status, m.data1, m.data2);
        }
        const int count = int(std::min<int64_t>(512, phraseFrames - start));
        larkspillInstance.run(count, heardLarkspill);
        toneInstance.run(count, heardTone);
    }
    EXPECT_EQ(toneInstance.notified, std::vector<std::string>{path("tone.orvex")});
    EXPECT_TRUE(larkspillInstance.notified.empty());
    EXPECT_TRUE(sameBits(heardLarkspill, renderPhrase(larkspill(), larkspillPhrase, 512)));
    EXPECT_TRUE(sameBits(heardTone, renderPhrase(tone(), tonePhrase, 512)));
}

TEST_F(Plugin, StateKeepsTheChosenSounds)
{
    writeText("tone.orvex", toneSource);
    HostedInstrument chosen(host());
    chosen.chooseSounds(path("tone.orvex"));
    std::vector<float> loading;
    chosen.run(512, loading);
    HostedInstrument untouched(host());

    // As a session saved and reopened: the state as text, read back.
    LilvState* saved = chosen.saveState();
    ASSERT_NE(saved, nullptr);
    char* text = lilv_state_to_string(host().world, &host().mapFeature, &host().unmapFeature, saved,
                                      "urn:orvex:test:state", nullptr);
    LilvState* reopened = lilv_state_new_from_string(host().world, &host().mapFeature, text);
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(std::string(text).find("tone.orvex"), std::string::npos) << text;

    HostedInstrument restored(host());
    restored.restoreState(reopened);
    EXPECT_TRUE(sameBits(playPhrase(restored, tonePhrase, phraseFrames, 512), renderPhrase(tone(), tonePhrase, 512)));

    // A state of the embedded sounds brings them back.
    LilvState* embedded = untouched.saveState();
    HostedInstrument back(host());
    back.chooseSounds(path("tone.orvex"));
    back.run(512, loading);
    back.restoreState(embedded);
    EXPECT_TRUE(sameBits(playPhrase(back, larkspillPhrase, phraseFrames, 512), renderPhrase(larkspill(), larkspillPhrase, 512)));

    lilv_state_free(embedded);
    lilv_state_free(reopened);
    lilv_state_free(saved);
    lilv_free(text);
}

TEST_F(Plugin, AFileThatFailsLeavesTheSoundsAndLogsWhy)
{
    writeText("typo.orvex", "patch 0\n  osc1Waveform saw\n  osc1Levl 0.5\nend\n");
    writeText("cut.track", std::string("\x01\x00\x00\x00\xE4\x00", 6));
    writeText("nodes.orvex", "patch 0\n  route Envelope1 -> Amplitude 1\nend\nchain 0\n  mix out\n  channel c\nend\n");
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"typo.orvex", "orvex: " + path("typo.orvex") + ":3:3: unknown patch field \"osc1Levl\""},
        {"missing.orvex", "orvex: " + path("missing.orvex") + ": No such file or directory"},
        {"cut.track", "orvex: " + path("cut.track") + ": "},
        {"nodes.orvex", "orvex: " + path("nodes.orvex") + ": the engine would fail as it plays: "},
    };
    for (const auto& c : cases) {
        HostedInstrument instrument(host());
        instrument.chooseSounds(path(c.file));
        const std::vector<float> heard = playPhrase(instrument, larkspillPhrase, phraseFrames, 512);
        EXPECT_TRUE(sameBits(heard, renderPhrase(larkspill(), larkspillPhrase, 512))) << c.file;
        // The error, after any compile warnings; each message is one line.
        ASSERT_FALSE(instrument.log.empty()) << c.file;
        EXPECT_EQ(instrument.log.back().rfind(c.message, 0), 0u) << instrument.log.back();
        for (const std::string& line : instrument.log)
            EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        EXPECT_TRUE(instrument.notified.empty()) << c.file;
    }
}

// Song mode: the track's music from the transport's start, silence while it stands, and
// after a jump silence until the worker has caught up, then the song from there.
TEST_F(Plugin, SongModeFollowsTheTransport)
{
    constexpr int block = 512;
    HostedInstrument instrument(host());
    instrument.setControl("song", 1);
    instrument.position(0, 0);
    std::vector<float> stopped;
    instrument.run(block, stopped); // the song's engine is built after this block
    instrument.run(block, stopped);
    EXPECT_EQ(peak(stopped, 0, stopped.size()), 0.0);

    instrument.position(0, 1);
    std::vector<float> song;
    for (int b = 0; b < 200; b++)
        instrument.run(block, song);
    std::unique_ptr<EngineRender> reference = loadMiniEngine(embeddedBytes().data(), embeddedBytes().size());
    std::vector<float> expected(song.size());
    for (int b = 0; b < 200; b++)
        reference->render(expected.data() + 2 * block * b, block);
    EXPECT_TRUE(sameBits(song, expected));

    // A jump to bar 17: the worker renders a fresh engine up to 0.1 s past the new position
    // in calls of 8820 frames; it plays from that frame on, inside the block that holds it.
    const int64_t jump = 36 * 44100 + 12345;
    instrument.position(jump, 1);
    std::vector<float> after;
    for (int b = 0; b < 40; b++)
        instrument.run(block, after);
    const int64_t resume = jump + 4410;
    const size_t silent = size_t(resume - jump);
    EXPECT_EQ(peak(after, 0, 2 * silent), 0.0);
    std::unique_ptr<EngineRender> caught = loadMiniEngine(embeddedBytes().data(), embeddedBytes().size());
    std::vector<float> scratch(2 * 8820);
    for (int64_t at = 0; at < resume; at += 8820)
        caught->render(scratch.data(), int(std::min<int64_t>(8820, resume - at)));
    const int64_t blockEnd = jump + (silent / block + 1) * block;
    std::vector<float> tail(after.size() - 2 * silent);
    caught->render(tail.data(), int(blockEnd - resume));
    for (size_t at = size_t(blockEnd - resume); at * 2 < tail.size(); at += block)
        caught->render(tail.data() + 2 * at, block);
    EXPECT_TRUE(sameBits(std::vector<float>(after.begin() + 2 * silent, after.end()), tail));
    EXPECT_GT(peak(tail, 0, tail.size()), 0.05);

    instrument.position(jump + 40 * block, 0);
    std::vector<float> halted;
    instrument.run(block, halted);
    EXPECT_EQ(peak(halted, 0, halted.size()), 0.0);
}

// A host that sends no transport: the song starts from its beginning once its engine has
// arrived, however long the plugin has played before.
TEST_F(Plugin, WithoutATransportTheSongStartsWhenSwitchedOn)
{
    constexpr int block = 512;
    HostedInstrument instrument(host());
    std::vector<float> before;
    for (int b = 0; b < 3; b++)
        instrument.run(block, before);
    instrument.setControl("song", 1);
    instrument.run(block, before); // asks the worker for the song's engine
    std::vector<float> song;
    for (int b = 0; b < 100; b++)
        instrument.run(block, song);
    std::unique_ptr<EngineRender> reference = loadMiniEngine(embeddedBytes().data(), embeddedBytes().size());
    std::vector<float> expected(song.size());
    for (int b = 0; b < 100; b++)
        reference->render(expected.data() + 2 * block * b, block);
    EXPECT_TRUE(sameBits(song, expected));
}

} // namespace
