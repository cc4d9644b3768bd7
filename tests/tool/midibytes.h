#pragma once
// MIDI files for the tests, put together byte by byte so that a test states exactly what a
// reader meets: running status, chunk lengths, files cut short.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace OrvexTool {

using Bytes = std::vector<unsigned char>;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes bigEndian(uint32_t value, int bytes)
{
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return out;
}

// An "MTrk" chunk around `body`, its length that of the body unless `length` says otherwise.
inline Bytes trackChunk(const Bytes& body, int64_t length = -1)
{
    return Bytes{'M', 'T', 'r', 'k'} + bigEndian(static_cast<uint32_t>(length < 0 ? body.size() : length), 4) + body;
}

inline Bytes headerChunk(int format, int tracks, uint16_t division)
{
    return Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6} + bigEndian(format, 2) + bigEndian(tracks, 2) + bigEndian(division, 2);
}

// A whole file: the header, then one chunk for each body.
inline Bytes midiFile(int format, uint16_t division, std::initializer_list<Bytes> bodies)
{
    Bytes file = headerChunk(format, static_cast<int>(bodies.size()), division);
    for (const Bytes& body : bodies)
        file = file + trackChunk(body);
    return file;
}

inline const Bytes endOfTrack{0x00, 0xFF, 0x2F, 0x00};

// A tempo meta event after `delta` (one byte) ticks.
inline Bytes tempoEvent(uint8_t delta, uint32_t microseconds) { return Bytes{delta, 0xFF, 0x51, 0x03} + bigEndian(microseconds, 3); }

} // namespace OrvexTool
