#pragma once
// What the two variant sources share, each under its own variant: internal linkage gives
// each source its own copy.
#include <cstddef>
#include <cstdint>

#include "liborvex/policy.h"

namespace {

// The output conversion of the programs: clamp to [-1, 1], multiply by 32767 in single
// precision, then the variant's float-to-integer rule (truncation in the player variant,
// nearest-even in the mini variant).
void convertToS16(const float* in, int16_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        float x = in[i];
        if (x < -1.0f)
            x = -1.0f;
        else if (x > 1.0f)
            x = 1.0f;
        out[i] = static_cast<int16_t>(Orvex::toInt(x * 32767.0f));
    }
}

} // namespace
