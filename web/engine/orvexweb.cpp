// The page's entry points into the track compiler and the engine (player variant), as plain C
// functions of the WebAssembly module. One module instance holds one compiled source and one
// engine: the engine's parameter table and random sequences are one per instance, so the page
// runs an instance per engine (the worklet's, the worker's). Texts and blocks pass through
// buffers in the instance's memory; a result that is a text is read with orvexMessages().
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "commands/channelselection.h"
#include "liborvex/effects/channelmix.h"
#include "liborvex/math/pcm16.h"
#include "liborvex/playback/synth.h"
#include "liborvex/track/track.h"
#include "shared/wavheader.h"
#include "compiler/sourcecompiler.h"
#include "format/terminaltext.h"
#include "format/trackblock.h"

#define ORVEX_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

using namespace OrvexTool;

constexpr int callFramesMaximum = 8820;
constexpr int64_t tailFrames = 4 * 44100; // as orvex render: 4 s past the last event

// A Synth with a track loaded into it; its constructor throws the engine's Exception when
// the player variant refuses the block.
struct Engine {
    Engine(const std::vector<unsigned char>& bytes) : track(bytes.data(), bytes.size(), synth) {}
    Orvex::Synth synth;
    Orvex::Track track;
};

std::string sourceName = "track.orvex";
std::string messages; // the last call's compile messages or failure, one line each
bool compiled = false;
TrackBlock block;
SourceDetails details;
std::vector<unsigned char> loadedBytes; // the block the engine plays, muting applied
Engine* engine = nullptr;
float stereo[2 * callFramesMaximum];
float levels[Orvex::channelCount];
short pcm[2 * callFramesMaximum];
std::string text; // a buffer the page writes a source or a channel list into

void fail(const std::string& message)
{
    messages = message;
}

// The peak of what each channel's mix node adds to the output in the last call.
void measureLevels(int frameCount)
{
    for (int i = 0; i < Orvex::channelCount; i++) {
        Orvex::Chain& chain = engine->synth.getChain(i);
        float peak = 0.0f;
        if (!chain.isEmpty()) {
            const auto* mix = static_cast<const Orvex::ChannelMix*>(chain[0]);
            const float gain = std::max(std::fabs(mix->leftGain), std::fabs(mix->rightGain));
            const float* mono = mix->output.data();
            for (int j = 0; j < frameCount; j++)
                peak = std::max(peak, std::fabs(mono[j]) * gain);
        }
        levels[i] = peak;
    }
}

} // namespace

// A buffer of `length` bytes for the page to write a text into.
ORVEX_EXPORT char* orvexTextBuffer(int length)
{
    text.assign(static_cast<size_t>(length), '\0');
    return text.data();
}

ORVEX_EXPORT const char* orvexMessages() { return messages.c_str(); }

// Compiles the source in the text buffer, named `name` in its messages. Returns 1 when it
// compiles (its warnings in the messages), 0 with the error last in the messages.
ORVEX_EXPORT int orvexCompile(const char* name)
{
    sourceName = name;
    std::vector<std::string> warnings;
    messages.clear();
    try {
        SourceDetails found;
        block = compileSource(text, sourceName, &warnings, &found);
        details = found;
        compiled = true;
    } catch (const std::exception& error) {
        warnings.push_back(error.what());
        compiled = false;
    }
    for (const std::string& line : warnings)
        messages += line + "\n";
    return compiled ? 1 : 0;
}

// Loads the compiled block into a new engine, after --solo and --mute of the comma-separated
// channel numbers in `solo` and `mute` (either may be empty). Returns 1, or 0 with the
// reason (the engine refused the block) in the messages.
ORVEX_EXPORT int orvexLoad(const char* solo, const char* mute)
{
    delete engine;
    engine = nullptr;
    if (!compiled) {
        fail("no compiled source");
        return 0;
    }
    try {
        TrackBlock muted = block;
        Muting silenced = mutedChannels(solo, mute, details);
        muteChannels(muted, silenced.channels);
        muteChannels(muted, silenced.outputs, true);
        loadedBytes = writeBlock(muted);
        engine = new Engine(loadedBytes);
    } catch (const ::Exception& fault) {
        fail(sourceName + ": " + oneLine(fault.what()));
        return 0;
    } catch (const std::exception& error) {
        fail(sourceName + ": " + error.what());
        return 0;
    }
    messages.clear();
    return 1;
}

// Renders frameCount (1..8820) frames into the stereo buffer and returns it, interleaved; null
// with the engine's message when a check fails as the track plays.
ORVEX_EXPORT float* orvexRender(int frameCount)
{
    if (!engine || frameCount < 1 || frameCount > callFramesMaximum)
        return nullptr;
    try {
        engine->synth.render(stereo, frameCount);
    } catch (const ::Exception& fault) {
        fail(sourceName + ": " + oneLine(fault.what()));
        delete engine;
        engine = nullptr;
        return nullptr;
    }
    measureLevels(frameCount);
    return stereo;
}

// The stereo buffer, which also takes the WAV header.
ORVEX_EXPORT float* orvexStereo() { return stereo; }

// The 22 channels' peaks of the last call (instrument channels 0..15, then the buses).
ORVEX_EXPORT const float* orvexLevels() { return levels; }

// 1 when channel i of the loaded track has a chain, so it sounds.
ORVEX_EXPORT int orvexChannelUsed(int i) { return engine && !engine->synth.getChain(i).isEmpty() ? 1 : 0; }

// The length orvex render gives the compiled track by default, in frames.
ORVEX_EXPORT double orvexLength()
{
    if (!compiled)
        return 0;
    std::vector<int64_t> times = playedEventTimes(block);
    int64_t last = times.empty() ? 0 : std::max<int64_t>(times.back(), 0);
    return static_cast<double>(last + tailFrames);
}

// The source's tempo in beats per minute, 0 when it states none.
ORVEX_EXPORT double orvexTempo() { return compiled && details.timing.tempoStated ? details.timing.tempo : 0.0; }
ORVEX_EXPORT int orvexBeatsPerBar() { return details.timing.beatsPerBar; }

// The source's channel names as "channel name" lines, in channel order, in the messages.
ORVEX_EXPORT const char* orvexChannelNames()
{
    std::vector<std::pair<int, std::string>> named;
    for (const auto& [name, channel] : details.channelNames)
        named.push_back({channel, name});
    std::sort(named.begin(), named.end());
    messages.clear();
    for (const auto& [channel, name] : named)
        messages += std::to_string(channel) + " " + name + "\n";
    return messages.c_str();
}

// The header orvex render writes before `frames` frames (16-bit unless `float32`) into the
// stereo buffer; returns its size in bytes, 0 when a WAV file cannot hold that many frames.
ORVEX_EXPORT int orvexWavHeader(double frames, int float32)
{
    const Orvex::WavFormat format = float32 ? Orvex::WavFormat::Float32 : Orvex::WavFormat::Pcm16;
    if (!(frames >= 0 && frames <= static_cast<double>(Orvex::maxWavFrames(format))))
        return 0;
    return static_cast<int>(
        Orvex::writeWavHeader(reinterpret_cast<unsigned char*>(stereo), format, static_cast<uint32_t>(frames)));
}

// The last call's frameCount frames as orvex render writes them in 16 bits, converted as the
// Player converts, into the 16-bit buffer it returns.
ORVEX_EXPORT const short* orvexToPcm16(int frameCount)
{
    Orvex::toPcm16Block(stereo, pcm, 2 * std::clamp(frameCount, 0, callFramesMaximum));
    return pcm;
}

// The end of the memory the instance uses: its whole state lies below it, so a copy of
// those bytes into another instance of the module, between calls, carries this one's engine
// over to it as it stands.
ORVEX_EXPORT size_t orvexStateEnd() { return reinterpret_cast<size_t>(sbrk(0)); }
