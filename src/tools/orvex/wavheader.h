#pragma once
// The 44-byte header of a 16-bit PCM WAV file (the recording's format), and the header of
// an IEEE-float WAV file (format tag 3, with its cbSize field and fact chunk).
#include <cstdint>
#include <vector>

namespace OrvexTool {

enum class SampleFormat { S16, F32 };

std::vector<unsigned char> wavHeader(SampleFormat format, uint32_t frames);
// The largest number of stereo frames whose file sizes fit the header's 32-bit fields.
uint32_t maxWavFrames(SampleFormat format);

} // namespace OrvexTool
