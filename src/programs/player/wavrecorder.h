#pragma once
// The recording of `player`: every 16-bit value sent to the sound device, kept in order
// and written at the end as one 16-bit stereo PCM WAV file at 44,100 Hz.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "liborvex/playback/player.h"
#include "shared/wavheader.h"

class WavRecorder : public Orvex::SampleRecorder {
public:
    // The most values a WAV file can hold, a whole number of frames: about 6 h 45 min.
    static constexpr std::size_t maximumValues = 2 * std::size_t{Orvex::maxWavFrames(Orvex::WavFormat::Pcm16)};

    explicit WavRecorder(std::size_t capacity = maximumValues) : capacity(capacity) {}

    // Empties the recording and starts it; does nothing while recording.
    void startRecording();
    // Appends the values while recording; at the capacity the recording stops growing.
    void record(const short* values, const float* samples, int count) override;
    // Ends the recording and writes it to `fileName`, header and samples. Without a
    // recording it touches no file. Gives false when the file cannot be created or not be
    // written in full; a file cut short (a full disk) is left with a header that tells what
    // it holds. `note` gets the line to report, or stays empty: why the file was not saved
    // and how much of the recording it holds, or that the recording reached the capacity.
    bool writeWav(const char* fileName, std::string& note);

private:
    const std::size_t capacity;
    // Held around each test of `recording` with its append and around its clearing, so the
    // file is written only once no append can be in progress.
    std::mutex lock;
    bool recording = false;
    bool reachedCapacity = false;
    std::vector<std::int16_t> recordBuffer;
};
