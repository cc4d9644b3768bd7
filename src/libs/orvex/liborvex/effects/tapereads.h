#pragma once
// The reads of several tape echoes' calls side by side: where a call's reads depend on the
// tape as it stands and not on what the call records (readsAheadOver), each echo's played
// cells, colouring lowpass, flutter phase and read head step in one lane of a register, so
// that the lowpass chains of four echoes take the time of one. Each echo's process then only
// records and mixes.
#include "liborvex/effects/effecttapeecho.h"

ORVEX_BEGIN

// For echoes for which readsAheadOver(frameCount) holds: fills each one's echoedAhead, sets
// its framesAhead to frameCount and leaves its read head, flutter phase and lowpass history
// where the call's steps leave them.
void readTapesSideBySide(EffectTapeEcho* const* echoes, int count, int frameCount);

ORVEX_END
