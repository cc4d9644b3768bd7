/*
 * Copies bytes between types of equal size, so no value is converted or rounded; the argument's
 * type picks the width of bitsOf.
 */
#pragma once
// A float's or double's bits as an unsigned integer, and back.
#include "liborvex/variant.h"

#include <stdint.h>

ORVEX_BEGIN

inline uint32_t bitsOf(float value)
{
    uint32_t bits;
    // A cast pointer would break the aliasing rules; 1.0f gives 0x3F800000.
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline uint64_t bitsOf(double value)
{
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatOf(uint32_t bits)
{
    float value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

inline double doubleOf(uint64_t bits)
{
    double value;
    // The exponent starts at bit 52, so 1023ull << 52 gives 1.0.
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

ORVEX_END
