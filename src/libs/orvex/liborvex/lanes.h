#pragma once
// Samples of up to four voices side by side: sample j of voice v is lanes[j][v], so that one
// SSE operation does the same step for each voice. The rows of a stage go into the lanes and
// back four samples at a time.
#include "liborvex/variant.h"

ORVEX_BEGIN

constexpr int laneCount = 4;
constexpr int laneStageLength = 128; // the most samples a stage holds

using Lanes = float[laneStageLength][laneCount];

// Sample j of arrays[v] into lanes[j][v]; lanes without a voice (from count on) get zeros.
void toLanes(Lanes& lanes, const float* const* arrays, int count, int m);
// Lane v of each sample back into arrays[v], for the count voices.
void fromLanes(float* const* arrays, const Lanes& lanes, int count, int m);

ORVEX_END
