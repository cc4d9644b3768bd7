#pragma once
// Reads a track block front to back with one read position: little-endian, unaligned,
// every multi-byte value assembled byte by byte. The block carries no length of its own,
// so the reader is given it and checks every read against it.
#include <stddef.h>

#include "liborvex/variant.h"

ORVEX_BEGIN

class TrackReader {
public:
    TrackReader(const unsigned char* data, size_t length) : data(data), length(length), position(0) {}

    unsigned char readU8();
    signed char readI8();
    unsigned short readU16();
    unsigned int readU32();
    int readI32();
    float readFloat(); // the four bytes become the float's bits unchanged, NaN payloads included
    void readBytes(void* to, size_t count);
    // Fails unless `count` more bytes lie in the block; for sections whose size is known
    // before they are read.
    void require(unsigned long long count);

    const unsigned char* data;
    size_t length;
    size_t position;
};

ORVEX_END
