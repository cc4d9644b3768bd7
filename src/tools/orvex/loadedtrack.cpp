#include "loadedtrack.h"

#include "embedded/embeddedtrack.h"
#include "enginerender.h"
#include "trackfile.h"

namespace OrvexTool {

LoadedTrack loadTrack(const std::string& path)
{
    LoadedTrack track;
    if (path.empty()) {
        track.name = "embedded track";
        track.bytes.assign(Orvex::embeddedTrack, Orvex::embeddedTrack + Orvex::embeddedTrackLength());
    } else {
        track.name = path;
        track.bytes = readWholeFile(path);
    }
    if (track.bytes.empty())
        throw Rejected(track.name + ": empty file, not a track");
    try {
        loadFullEngine(track.bytes.data(), track.bytes.size());
    } catch (const EngineError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    // Every block the loader accepts has the shape readBlock reads; the catch is a safeguard.
    try {
        track.block = readBlock(track.bytes.data(), track.bytes.size());
    } catch (const BlockError& fault) {
        throw Rejected(track.name + ": " + fault.what());
    }
    return track;
}

} // namespace OrvexTool
