#pragma once
// Notes still held when a track's events end: their voices never get a note off, so they
// sound (or at least run) for as long as the track plays. The compiler warns once per
// channel, at the note on of the first such note.
#include <vector>

#include "compiler/eventtimeline.h"
#include "format/sourcetext.h"
#include "format/trackblock.h"

namespace OrvexTool {

// `places` says where each of the block's events was written.
void warnHeldNotes(const SourceText& source, const TrackBlock& block, const std::vector<SourcePlace>& places);

} // namespace OrvexTool
