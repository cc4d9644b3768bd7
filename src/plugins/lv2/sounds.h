#pragma once
// The sounds the plugin plays: a track read from a file (or the embedded one), checked by
// the engine's player variant, and played by the mini variant, the engine of the small
// player. All of it runs off the audio thread: at instantiation, in a state restore and in
// the worker.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/enginerender.h"

namespace OrvexPlugin {

// A track as the plugin keeps it: its block with its music, for song mode, and the same
// block without events, whose channels play only what comes in.
struct SoundSource {
    std::string path; // empty: the embedded track
    std::vector<unsigned char> song;
    std::vector<unsigned char> soundsOnly;
};

// Reads and compiles the track at `path` (the embedded track when empty). A compile
// warning goes to `warnings`. Throws std::exception whose message is "<file>: <why>", with
// the line and column for a source.
SoundSource readSoundSource(const std::string& path, std::vector<std::string>& warnings);

// One engine playing a track's sounds, and the song frame it renders next.
struct Sounds {
    std::unique_ptr<OrvexTool::EngineRender> engine;
    int64_t frame = 0;
};

std::unique_ptr<Sounds> makeSounds(const SoundSource& source, bool songMode);

// Renders, and drops, the song up to `frame` (in calls of the engine's largest block).
void advanceTo(Sounds& sounds, int64_t frame);

} // namespace OrvexPlugin
