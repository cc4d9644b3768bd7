#include "commands/loadedtrack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "embedded/embeddedtrack.h"
#include "engines/enginerender.h"
#include "compiler/sourcecompiler.h"
#include "format/systemfile.h"
#include "format/terminaltext.h"
#include "format/trackfile.h"

namespace OrvexTool {

namespace {

// Accepts the block exactly when the engine's player variant loads it. A compiled source
// the engine refuses is the compiler's fault, and said so; running out of memory is neither's.
void checkWithEngine(const LoadedTrack& track)
{
    try {
        loadFullEngine(track.bytes.data(), track.bytes.size());
    } catch (const EngineOutOfMemory& fault) {
        throw Rejected(track.name + ": " + fault.what());
    } catch (const EngineError& fault) {
        throw Rejected(track.name + (track.fromSource ? ": the engine refuses the compiled track: " : ": ") +
                       fault.what());
    }
}

// A binary file whose first patch section does not start with the patch record's size is
// no block of this engine; the loader's own message would speak of another version.
void checkBlockStart(const std::string& name, const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 6 || (bytes[0] == 0 && bytes[1] == 0))
        return;
    unsigned size = bytes[4] | bytes[5] << 8;
    if (size != patchRecordSize)
        throw Rejected(name + ": neither a track block nor a track source (a block's first patch section "
                              "starts with the size 228, here " +
                       std::to_string(size) + "; a source is text)");
}

std::vector<unsigned char> readStandardInput()
{
    carryBytesUnchanged(stdin);
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    if (std::ferror(stdin))
        throw FileError(std::string("standard input: ") + std::strerror(errno));
    return data;
}

} // namespace

std::string inputName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::vector<unsigned char> readInputBytes(const std::string& path)
{
    return path == "-" ? readStandardInput() : readWholeFile(path);
}

std::vector<unsigned char> readInput(const std::string& path)
{
    std::vector<unsigned char> data = readInputBytes(path);
    if (data.empty())
        throw Rejected(inputName(path) + ": empty file, not a track");
    return data;
}

bool looksLikeBlock(const std::vector<unsigned char>& bytes)
{
    // An empty vector may hold no storage at all: memchr must not see its null pointer.
    return !bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

LoadedTrack loadTrack(const std::string& path, bool engineCheck, std::vector<std::string>* warnings)
{
    LoadedTrack track;
    if (path.empty()) {
        track.name = "embedded track";
        track.bytes.assign(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
    } else {
        track.name = inputName(path);
        track.bytes = needingMemory(track.name, "read it", [&] { return readInput(path); });
        if (!looksLikeBlock(track.bytes)) {
            std::vector<std::string> found;
            needingMemory(track.name, "compile it", [&] {
                track.block = compileSource(std::string(track.bytes.begin(), track.bytes.end()), track.name, &found,
                                            &track.details);
                track.sourceText.assign(track.bytes.begin(), track.bytes.end());
                track.bytes = writeBlock(track.block);
            });
            if (warnings)
                *warnings = found;
            else
                for (const std::string& warning : found)
                    std::fprintf(stderr, "orvex: %s\n", terminalText(warning).c_str());
            track.fromSource = true;
            if (engineCheck)
                checkTrack(track);
            return track;
        }
        checkBlockStart(track.name, track.bytes);
    }
    if (engineCheck)
        checkTrack(track);
    // Every block the loader accepts has the shape readBlock reads; the catch is a safeguard.
    try {
        needingMemory(track.name, "read it", [&] { track.block = readBlock(track.bytes.data(), track.bytes.size()); });
    } catch (const BlockError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    return track;
}

void checkTrack(const LoadedTrack& track) { checkWithEngine(track); }

void replaceBlock(LoadedTrack& track, const TrackBlock& block)
{
    track.block = block;
    track.bytes = needingMemory(track.name, "compile it", [&] { return writeBlock(block); });
    checkTrack(track);
}

} // namespace OrvexTool
