#pragma once
// The header of a stereo WAV file at 44,100 frames per second, as the player's recording and
// the orvex tool write it: 16-bit PCM (44 bytes: "RIFF", "fmt " of 16 bytes, "data") or
// 32-bit IEEE float (58 bytes: format tag 3, the format chunk's cbSize field and a "fact"
// chunk with the frame count, which non-PCM formats carry). All fields little-endian.
#include <stdint.h>
#include <string.h>

namespace Orvex {

enum class WavFormat { Pcm16, Float32 };

constexpr unsigned wavHeaderCapacity = 58; // the longer of the two headers

constexpr unsigned wavHeaderBytes(WavFormat format) { return format == WavFormat::Float32 ? 58 : 44; }
constexpr unsigned wavFrameBytes(WavFormat format) { return format == WavFormat::Float32 ? 8 : 4; }

// The most frames a file can hold: its whole size, header included, must fit the 32 bits
// that the sizes are written in.
constexpr uint32_t maxWavFrames(WavFormat format)
{
    return (0xFFFFFFFFu - wavHeaderBytes(format)) / wavFrameBytes(format);
}

namespace WavHeaderDetail {
inline unsigned char* put16(unsigned char* at, unsigned value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    return at + 2;
}
inline unsigned char* put32(unsigned char* at, uint32_t value) { return put16(put16(at, value & 0xFFFF), value >> 16); }
inline unsigned char* putTag(unsigned char* at, const char* tag)
{
    memcpy(at, tag, 4);
    return at + 4;
}
} // namespace WavHeaderDetail

// Writes the header of a file of `frames` frames (at most maxWavFrames) into `header`, which
// has room for wavHeaderCapacity bytes; returns the header's length.
inline unsigned writeWavHeader(unsigned char* header, WavFormat format, uint32_t frames)
{
    using namespace WavHeaderDetail;
    const bool isFloat = format == WavFormat::Float32;
    const unsigned headerBytes = wavHeaderBytes(format);
    const unsigned blockAlign = wavFrameBytes(format);
    const uint32_t dataBytes = frames * blockAlign;
    unsigned char* at = putTag(header, "RIFF");
    at = put32(at, dataBytes + headerBytes - 8);
    at = putTag(at, "WAVE");
    at = putTag(at, "fmt ");
    at = put32(at, isFloat ? 18 : 16);
    at = put16(at, isFloat ? 3 : 1);
    at = put16(at, 2);
    at = put32(at, 44100);
    at = put32(at, blockAlign * 44100);
    at = put16(at, blockAlign);
    at = put16(at, isFloat ? 32 : 16);
    if (isFloat) {
        at = put16(at, 0);
        at = putTag(at, "fact");
        at = put32(at, 4);
        at = put32(at, frames);
    }
    at = putTag(at, "data");
    put32(at, dataBytes);
    return headerBytes;
}

} // namespace Orvex
