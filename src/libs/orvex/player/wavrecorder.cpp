#include "player/wavrecorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the samples are written as they lie in memory");

namespace {

constexpr unsigned sampleRate = 44100;
constexpr unsigned channels = 2;
constexpr unsigned blockAlign = 4;
constexpr unsigned headerBytes = 44;

void put16(unsigned char* at, unsigned value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, unsigned value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

void wavHeader(unsigned char* header, std::size_t valueCount)
{
    const unsigned dataBytes = static_cast<unsigned>(2 * valueCount);
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, dataBytes + 36);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    put32(header + 16, 16);
    put16(header + 20, 1); // PCM
    put16(header + 22, channels);
    put32(header + 24, sampleRate);
    put32(header + 28, blockAlign * sampleRate);
    put16(header + 32, blockAlign);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
}

} // namespace

void WavRecorder::startRecording()
{
    std::lock_guard<std::mutex> guard(lock);
    if (recording)
        return;
    recordBuffer.clear();
    reachedCapacity = false;
    recording = true;
}

void WavRecorder::record(const short* values, int count)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!recording)
        return;
    std::size_t room = capacity - recordBuffer.size();
    std::size_t taken = static_cast<std::size_t>(count);
    if (taken > room) {
        taken = room;
        reachedCapacity = true;
    }
    recordBuffer.insert(recordBuffer.end(), values, values + taken);
}

bool WavRecorder::writeWav(const char* fileName)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!recording)
            return true;
        recording = false;
    }

    std::FILE* file = std::fopen(fileName, "wb");
    if (!file) {
        std::fprintf(stderr, "player: cannot create %s: %s\n", fileName, std::strerror(errno));
        return false;
    }
    unsigned char header[headerBytes];
    wavHeader(header, recordBuffer.size());
    int error = 0;
    // An empty recording's data() may be null, which fwrite must not get.
    bool written = std::fwrite(header, 1, headerBytes, file) == headerBytes &&
                   (recordBuffer.empty() || std::fwrite(recordBuffer.data(), sizeof(std::int16_t),
                                                        recordBuffer.size(), file) == recordBuffer.size());
    if (!written)
        error = errno;
    if (std::fflush(file) != 0 && !error)
        error = errno;
    if (std::fclose(file) != 0 && !error)
        error = errno;
    if (!written || error) {
        std::fprintf(stderr, "player: cannot write %s: %s\n", fileName, std::strerror(error ? error : EIO));
        return false;
    }
    if (reachedCapacity) {
        unsigned seconds = static_cast<unsigned>(recordBuffer.size() / channels / sampleRate);
        std::fprintf(stderr, "player: %s holds the first %u:%02u:%02u of the track, the most a WAV file can hold\n",
                     fileName, seconds / 3600, seconds / 60 % 60, seconds % 60);
    }
    return true;
}
