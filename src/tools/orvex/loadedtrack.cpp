/*
 * Turns a path into a track held both as block bytes and as a parsed TrackBlock. The content of
 * the input, not its name, decides the route: text is compiled and written out as a block, binary
 * input is checked and parsed. On both routes checkTrack can have the engine load the bytes, and a
 * refusal becomes Rejected with the track's name. Later edits go through replaceBlock, which sets
 * block and bytes together.
 */
#include "loadedtrack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "embedded/embeddedtrack.h"
#include "enginerender.h"
#include "sourcecompiler.h"
#include "systemfile.h"
#include "terminaltext.h"
#include "trackfile.h"

namespace OrvexTool {

namespace {

// Accepts the block exactly when the engine's player variant loads it.
void checkWithEngine(const std::string& name, const std::vector<unsigned char>& bytes)
{
    try {
        // The engine is destroyed at once; only whether loading throws matters here.
        loadFullEngine(bytes.data(), bytes.size());
    } catch (const EngineError& fault) {
        throw Rejected(name + ": " + fault.what());
    }
}

// A binary file whose first patch section does not start with the patch record's size is
// no block of this engine; the loader's own message would speak of another version.
void checkBlockStart(const std::string& name, const std::vector<unsigned char>& bytes)
{
    // Input too short to hold the size, or starting with two zero bytes, is left to the later
    // checks.
    if (bytes.size() < 6 || (bytes[0] == 0 && bytes[1] == 0))
        return;
    // The size is little-endian: the bytes E4 00 give 228.
    unsigned size = bytes[4] | bytes[5] << 8;
    if (size != patchRecordSize)
        throw Rejected(name + ": neither a track block nor a track source (a block's first patch section "
                              "starts with the size 228, here " +
                       std::to_string(size) + "; a source is text)");
}

} // namespace

std::string inputName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::vector<unsigned char> readInput(const std::string& path)
{
    if (path != "-")
        return readWholeFile(path);
    carryBytesUnchanged(stdin);
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    // fread returns 0 at the end of input as well as on an error; ferror tells them apart, so a
    // broken read is not taken for a complete track.
    if (std::ferror(stdin))
        throw FileError(std::string("standard input: ") + std::strerror(errno));
    return data;
}

bool looksLikeBlock(const std::vector<unsigned char>& bytes)
{
    // Source text has no zero byte, while a block whose first patch section starts with the size
    // 228 has one as the high byte of that size.
    return std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

LoadedTrack loadTrack(const std::string& path, bool engineCheck, std::vector<std::string>* warnings)
{
    LoadedTrack track;
    if (path.empty()) {
        track.name = "embedded track";
        track.bytes.assign(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
    } else {
        track.name = inputName(path);
        track.bytes = readInput(path);
        if (track.bytes.empty())
            throw Rejected(track.name + ": empty file, not a track");
        if (!looksLikeBlock(track.bytes)) {
            std::vector<std::string> found;
            track.block = compileSource(std::string(track.bytes.begin(), track.bytes.end()), track.name, &found,
                                        &track.details);
            if (warnings)
                *warnings = found;
            else
                for (const std::string& warning : found)
                    std::fprintf(stderr, "orvex: %s\n", terminalText(warning).c_str());
            track.fromSource = true;
            // The text is copied out before the next line overwrites bytes with the compiled
            // block.
            track.sourceText.assign(track.bytes.begin(), track.bytes.end());
            track.bytes = writeBlock(track.block);
            if (engineCheck)
                checkTrack(track);
            return track;
        }
        checkBlockStart(track.name, track.bytes);
    }
    // The engine goes first, so its reason is the one reported when readBlock would refuse the
    // block too.
    if (engineCheck)
        checkTrack(track);
    // Every block the loader accepts has the shape readBlock reads; the catch is a safeguard.
    try {
        track.block = readBlock(track.bytes.data(), track.bytes.size());
    } catch (const BlockError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    return track;
}

void checkTrack(const LoadedTrack& track)
{
    checkWithEngine(track.fromSource ? track.name + ": the engine refuses the compiled track" : track.name,
                    track.bytes);
}

void replaceBlock(LoadedTrack& track, const TrackBlock& block)
{
    // The track changes before the check, so after a Rejected it already holds the new block.
    track.block = block;
    track.bytes = writeBlock(block);
    checkTrack(track);
}

} // namespace OrvexTool
