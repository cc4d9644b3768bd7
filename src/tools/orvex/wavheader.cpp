/*
 * Builds the bytes that precede the samples of a stereo 44100 Hz WAV file, low byte first whatever
 * the machine. The frame count must be known beforehand and stay within maxWavFrames, as wavHeader
 * does not check it.
 */
#include "wavheader.h"

#include <cstring>

namespace OrvexTool {

namespace {
void put(std::vector<unsigned char>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }
void put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
void put16(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
constexpr uint32_t floatHeaderSize = 58;
constexpr uint32_t pcmHeaderSize = 44;
} // namespace

// Leaves room for the header within 32 bits: 1073741812 frames for S16 and 536870904 for F32.
uint32_t maxWavFrames(SampleFormat format)
{
    uint32_t header = format == SampleFormat::F32 ? floatHeaderSize : pcmHeaderSize;
    uint32_t frameBytes = format == SampleFormat::F32 ? 8 : 4;
    return (0xFFFFFFFFu - header) / frameBytes;
}

std::vector<unsigned char> wavHeader(SampleFormat format, uint32_t frames)
{
    bool isFloat = format == SampleFormat::F32;
    uint16_t blockAlign = isFloat ? 8 : 4;
    // Above maxWavFrames this product or the RIFF size would wrap.
    uint32_t dataBytes = frames * blockAlign;
    std::vector<unsigned char> out;
    put(out, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence the 8.
    put32(out, dataBytes + (isFloat ? floatHeaderSize : pcmHeaderSize) - 8);
    put(out, "WAVE");
    put(out, "fmt ");
    put32(out, isFloat ? 18 : 16);
    put16(out, isFloat ? 3 : 1);
    put16(out, 2);
    put32(out, 44100);
    put32(out, blockAlign * 44100u);
    put16(out, blockAlign);
    put16(out, isFloat ? 32 : 16);
    // These extra fields take 14 bytes, which is why the float header has 58 and not 44.
    if (isFloat) {
        put16(out, 0);
        put(out, "fact");
        put32(out, 4);
        put32(out, frames);
    }
    put(out, "data");
    put32(out, dataBytes);
    return out;
}

} // namespace OrvexTool
