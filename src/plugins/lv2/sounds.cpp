#include "sounds.h"

#include <algorithm>
#include <stdexcept>

#include "commands/loadedtrack.h"
#include "format/trackblock.h"

namespace OrvexPlugin {

namespace {

constexpr int largestBlock = 8820;
// Notes a player holds at once on one channel beyond the track's own, without allocating.
constexpr int liveVoicesPerChannel = 32;

} // namespace

SoundSource readSoundSource(const std::string& path, std::vector<std::string>& warnings)
{
    OrvexTool::LoadedTrack track = OrvexTool::loadTrack(path, true, &warnings);
    // The mini variant has no checks: what it would meet badly as it plays ends the process.
    const std::vector<std::string> faults = OrvexTool::playbackFaults(track.block);
    if (!faults.empty())
        throw std::runtime_error(track.name + ": the engine would fail as it plays: " + faults.front());
    SoundSource source;
    source.path = path;
    source.song = track.bytes;
    OrvexTool::TrackBlock sounds = track.block;
    sounds.events.clear();
    source.soundsOnly = OrvexTool::writeBlock(sounds);
    return source;
}

std::unique_ptr<Sounds> makeSounds(const SoundSource& source, bool songMode)
{
    const std::vector<unsigned char>& block = songMode ? source.song : source.soundsOnly;
    auto sounds = std::make_unique<Sounds>();
    sounds->engine = OrvexTool::loadMiniEngine(block.data(), block.size());
    sounds->engine->reserveLiveVoices(liveVoicesPerChannel);
    return sounds;
}

void advanceTo(Sounds& sounds, int64_t frame)
{
    std::vector<float> scratch(2 * largestBlock);
    while (sounds.frame < frame) {
        const int count = static_cast<int>(std::min<int64_t>(largestBlock, frame - sounds.frame));
        sounds.engine->render(scratch.data(), count);
        sounds.frame += count;
    }
}

} // namespace OrvexPlugin
