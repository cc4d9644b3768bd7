#include "player/wavrecorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the samples are written as they lie in memory");

namespace {

constexpr Orvex::WavFormat format = Orvex::WavFormat::Pcm16;
constexpr unsigned framesPerSecond = 44100;

// A length of the recording as h:mm:ss.
std::string duration(std::uint32_t frames)
{
    unsigned seconds = frames / framesPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// A file cut short after `written` bytes, by a full disk most likely: its header is rewritten
// in place to tell the frames it holds, and a part frame at its end is cut off. Without the
// whole header in the file nothing of the recording is there, and the file is emptied. Gives
// what the file holds, to follow the report of the failure.
std::string mendCutShort(std::FILE* file, std::size_t written, std::uint32_t recordedFrames)
{
    const unsigned headerBytes = Orvex::wavHeaderBytes(format);
    if (written < headerBytes)
        return ftruncate(fileno(file), 0) == 0 ? "; nothing of the recording was saved" : "; the file is incomplete";
    const std::uint32_t saved = static_cast<std::uint32_t>((written - headerBytes) / Orvex::wavFrameBytes(format));
    unsigned char header[Orvex::wavHeaderCapacity];
    Orvex::writeWavHeader(header, format, saved);
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, headerBytes, file) != headerBytes ||
        ftruncate(fileno(file), static_cast<off_t>(headerBytes + std::size_t{Orvex::wavFrameBytes(format)} * saved)) != 0)
        return "; the file is incomplete";
    if (saved == 0)
        return "; nothing of the recording was saved";
    return "; it holds the first " + duration(saved) + " of the " + duration(recordedFrames) + " recorded";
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

void WavRecorder::record(const short* values, const float*, int count)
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

bool WavRecorder::writeWav(const char* fileName, std::string& note)
{
    note.clear();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!recording)
            return true;
        recording = false;
    }

    std::FILE* file = std::fopen(fileName, "wb");
    if (!file) {
        note = std::string("cannot create ") + fileName + ": " + std::strerror(errno);
        return false;
    }
    // Unbuffered, so that a short write tells exactly how many bytes the file took.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::uint32_t frames = static_cast<std::uint32_t>(recordBuffer.size() / 2);
    const std::size_t dataBytes = std::size_t{Orvex::wavFrameBytes(format)} * frames;
    unsigned char header[Orvex::wavHeaderCapacity];
    const unsigned headerBytes = Orvex::writeWavHeader(header, format, frames);
    std::size_t written = std::fwrite(header, 1, headerBytes, file);
    // An empty recording's data() may be null, which fwrite must not get.
    if (written == headerBytes && dataBytes > 0)
        written += std::fwrite(recordBuffer.data(), 1, dataBytes, file);
    int error = written < headerBytes + dataBytes ? (errno ? errno : EIO) : 0;

    if (error) {
        note = std::string("cannot write ") + fileName + ": " + std::strerror(error);
        struct stat entry;
        if (fstat(fileno(file), &entry) == 0 && S_ISREG(entry.st_mode))
            note += mendCutShort(file, written, frames);
    }
    if (std::fclose(file) != 0 && !error) {
        note = std::string("cannot write ") + fileName + ": " + std::strerror(errno);
        return false;
    }
    if (error)
        return false;
    if (reachedCapacity)
        note = std::string(fileName) + " holds the first " + duration(frames) +
               " of the track, the most a WAV file can hold";
    return true;
}
