/*
 * Decodes the numbers and raw records of a track block: each read goes through require first, then
 * takes its bytes and advances the shared position, so callers must read in stored order.
 */
#include "liborvex/track/trackreader.h"

#include <string.h>

#include "liborvex/policy.h"

ORVEX_BEGIN

void TrackReader::require(unsigned long long count)
{
    // Comparing with the bytes left avoids a sum that a huge count could wrap: at position 8 of
    // 10, a count of 2 passes and 3 fails.
    if (count <= length - position)
        return;
    char text[200];
    formatCheckText(text, sizeof text,
                    "The track data ends early: a read of %llu byte(s) at byte offset %zu passes the end of the "
                    "%zu-byte block.",
             count, position, length);
    check(false, 20, text);
}

unsigned char TrackReader::readU8()
{
    require(1);
    return data[position++];
}

signed char TrackReader::readI8() { return static_cast<signed char>(readU8()); }

unsigned short TrackReader::readU16()
{
    require(2);
    const unsigned char* p = data + position;
    position += 2;
    return static_cast<unsigned short>(p[0] | p[1] << 8);
}

unsigned int TrackReader::readU32()
{
    require(4);
    const unsigned char* p = data + position;
    position += 4;
    // Widened to unsigned first, since a top byte from 0x80 up shifted by 24 overflows an int.
    return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
           static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
}

int TrackReader::readI32() { return static_cast<int>(readU32()); }

float TrackReader::readFloat()
{
    unsigned int bits = readU32();
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void TrackReader::readBytes(void* to, size_t count)
{
    require(count);
    // Multi-byte fields keep the block's byte order here.
    memcpy(to, data + position, count);
    position += count;
}

ORVEX_END
