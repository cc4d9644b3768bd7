#pragma once
// The one conversion of engine samples to 16-bit output, shared by the Player and the tool.
#include "liborvex/policy.h"

ORVEX_BEGIN

// Clamp to [-1, 1], multiply by 32767 in single precision, then the variant's float-to-integer
// rule (truncation in the player variant, nearest with ties to even in the mini variant).
inline short toPcm16(float x)
{
    if (x < -1.0f)
        x = -1.0f;
    else if (x > 1.0f)
        x = 1.0f;
    const float scaled = x * 32767.0f;
    return static_cast<short>(toInt(scaled));
}

ORVEX_END
