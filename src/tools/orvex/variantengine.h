#pragma once
// What the two variant sources share, each under its own variant: internal linkage gives
// each source its own copy.
#include <cstddef>
#include <cstdint>

#include "liborvex/pcm16.h"

namespace {

// The output conversion of the programs, under this source's variant.
void convertToS16(const float* in, int16_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = Orvex::toPcm16(in[i]);
}

} // namespace
