#pragma once
// The track compiled into the programs: the track block, followed directly by its length in
// bytes as a little-endian u32. Plain data: it needs no C++ runtime.

namespace Orvex {

extern const unsigned char embeddedTrack[];

// The block's length, read from the u32 that follows the block.
unsigned int embeddedTrackLength();

} // namespace Orvex
