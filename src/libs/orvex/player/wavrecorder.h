#pragma once
// The recording of `player`: every 16-bit value sent to the sound device, kept in order
// and written at the end as one 16-bit stereo PCM WAV file at 44,100 Hz.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "liborvex/player.h"

class WavRecorder : public Orvex::SampleRecorder {
public:
    // The most values a WAV file can hold: the RIFF size 2n + 36 must fit 32 bits, and n
    // stays a whole number of frames. About 6 h 45 min of audio.
    static constexpr std::size_t maximumValues = (0xFFFFFFFFull - 36) / 2 / 2 * 2;

    explicit WavRecorder(std::size_t capacity = maximumValues) : capacity(capacity) {}

    // Empties the recording and starts it; does nothing while recording.
    void startRecording();
    // Appends the values while recording; at the capacity the recording stops growing.
    void record(const short* values, int count) override;
    // Ends the recording and writes it to `fileName`, header and samples. Without a
    // recording it touches no file. A file that cannot be created or fully written is
    // reported on stderr and gives false.
    bool writeWav(const char* fileName);

private:
    const std::size_t capacity;
    // Held around each test of `recording` with its append and around its clearing, so the
    // file is written only once no append can be in progress.
    std::mutex lock;
    bool recording = false;
    bool reachedCapacity = false;
    std::vector<std::int16_t> recordBuffer;
};
