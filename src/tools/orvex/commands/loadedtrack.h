#pragma once
// A track as the commands take it: a block file, a track source (told apart by content: a
// block always holds a zero byte, a source never), standard input ("-"), or the embedded
// track. A source is compiled in memory. The track is accepted exactly when the engine's
// player variant loads its block.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/sourcedetails.h"
#include "format/trackblock.h"

namespace OrvexTool {

// A track the tool refuses: "<name>: <reason>".
struct Rejected : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LoadedTrack {
    std::string name;
    std::vector<unsigned char> bytes; // the block
    TrackBlock block;
    bool fromSource = false;
    SourceDetails details; // of a source; a block keeps none
    std::string sourceText; // a source's text; empty for a block
};

// Runs step() and gives what it gives; an allocation that fails in it becomes Rejected,
// "<name>: not enough memory to <what>", so that running out names the file and the task.
template <typename Step>
auto needingMemory(const std::string& name, const char* what, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (const std::bad_alloc&) {
        throw Rejected(name + ": not enough memory to " + what);
    }
}

// The name a path goes by in messages: "standard input" for "-".
std::string inputName(const std::string& path);
// The bytes of a file, or of standard input for "-". Throws FileError, and Rejected for an
// empty input, which is neither a track nor a source.
std::vector<unsigned char> readInput(const std::string& path);
// The same bytes, empty or not (for inputs that are not tracks, which say what they expected).
std::vector<unsigned char> readInputBytes(const std::string& path);
// True for the bytes of a block, false for those of a source.
bool looksLikeBlock(const std::vector<unsigned char>& bytes);

// Reads a track (the embedded one when path is empty). The compile warnings of a source go
// to `warnings`, or without it to stderr, one line each. Throws Rejected, FileError and
// SourceError. Unless `engineCheck` is false, the engine loads the block first (into a Synth
// of its own); without it, call checkTrack before the track plays.
LoadedTrack loadTrack(const std::string& path, bool engineCheck = true, std::vector<std::string>* warnings = nullptr);
// Throws Rejected when the engine's player variant refuses the track's block.
void checkTrack(const LoadedTrack& track);
// Makes `track` hold `block` (changed by the caller) as its bytes; throws Rejected when the
// engine refuses it.
void replaceBlock(LoadedTrack& track, const TrackBlock& block);

} // namespace OrvexTool
