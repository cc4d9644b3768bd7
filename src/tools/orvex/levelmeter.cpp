/*
 * Keeps the highest peak of each side of a 16-bit stereo stream and draws peaks as text on a scale
 * from -48 to 0 dB. One thread feeds record while another reads through takePeaks; they share only
 * atomics. The drawing functions keep no state.
 */
#include "levelmeter.h"

#include <cmath>
#include <cstdlib>

namespace OrvexTool {

namespace {

constexpr double floorDecibels = -48.0;

std::string bar(int peak, int width)
{
    double decibels = peak > 0 ? 20.0 * std::log10(peak / 32767.0) : floorDecibels;
    // Peak 16384 is about -6 dB, so at width 16 it gives (-6 + 48) / 48 * 16 = 14 marks. A peak
    // below -48 dB comes out negative, which the next line clamps.
    int marks = static_cast<int>(std::lround((decibels - floorDecibels) / -floorDecibels * width));
    marks = marks < 0 ? 0 : marks > width ? width : marks;
    return "[" + std::string(marks, '#') + std::string(width - marks, '-') + "]" + (peak >= 32767 ? "!" : " ");
}

} // namespace

void LevelMeter::record(const short* values, int count)
{
    int high[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        int magnitude = std::abs(static_cast<int>(values[i]));
        if (magnitude > high[i & 1])
            high[i & 1] = magnitude;
    }
    for (int side = 0; side < 2; ++side) {
        int seen = peaks[side].load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once this peak is stored or one at
        // least as high is there.
        while (high[side] > seen && !peaks[side].compare_exchange_weak(seen, high[side], std::memory_order_relaxed))
            ;
    }
    frames.fetch_add(count / 2, std::memory_order_release);
}

void LevelMeter::takePeaks(int& left, int& right)
{
    // The exchange reads and clears in one step, so a peak recorded meanwhile stays for the next
    // call.
    left = peaks[0].exchange(0, std::memory_order_relaxed);
    right = peaks[1].exchange(0, std::memory_order_relaxed);
}

std::string LevelMeter::chainLevels(const float* peaks, int count)
{
    static const char marks[] = ".:-=+*#";
    std::string text = "ch ";
    for (int i = 0; i < count; ++i) {
        if (i == 16)
            text += " bus ";
        const float peak = peaks[i];
        char mark = ' ';
        if (std::isnan(peak))
            mark = '?';
        else if (peak >= 1.0f)
            mark = '!';
        else if (peak >= 0.0f) {
            double decibels = peak > 0.0f ? 20.0 * std::log10(peak) : floorDecibels;
            // Peak 0.1 is -20 dB: 28 / 48 * 7 = 4.08, cut to 4, the mark +.
            int level = static_cast<int>((decibels - floorDecibels) / -floorDecibels * 7.0);
            mark = marks[level < 0 ? 0 : level > 6 ? 6 : level];
        }
        text += mark;
    }
    return text;
}

std::string LevelMeter::bars(int left, int right, int width)
{
    return "L " + bar(left, width) + " R " + bar(right, width);
}

} // namespace OrvexTool
