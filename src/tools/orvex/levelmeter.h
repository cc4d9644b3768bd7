#pragma once
// What orvex play shows of the sound: the frames handed to the sound device so far and the
// peak of each side since the last look. It receives the Player's 16-bit values on the
// streaming thread, so it only counts and compares, with atomic stores: no lock, no
// allocation.
#include <atomic>
#include <cstdint>
#include <string>

#include "samplesink.h"

namespace OrvexTool {

class LevelMeter : public SampleSink {
public:
    void record(const short* values, int count) override;

    int64_t framesWritten() const { return frames.load(std::memory_order_acquire); }
    // The peaks of the left and right side (0..32767) since the last call, which clears them.
    void takePeaks(int& left, int& right);

    // "L [#######-----] R [######------]", the bars in dB from -48 to 0 over `width` marks,
    // with "!" at the end of a side that reached full scale.
    static std::string bars(int left, int right, int width);
    // "ch .:=#!.......... bus ==.? .": one mark for each of the 16 instrument channels and 6
    // buses, from the peaks of their chains (StreamingPlayback::takeChainPeaks): blank where
    // there is no chain, . : - = + * # from -48 dB up to full scale, ! clipping, ? not finite.
    static std::string chainLevels(const float* peaks, int count);

private:
    std::atomic<int64_t> frames{0};
    std::atomic<int> peaks[2] = {{0}, {0}};
};

} // namespace OrvexTool
