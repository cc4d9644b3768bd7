#include "liborvex/effects/tapespeeds.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Orvex;

namespace {

// The speed offsets kept cell by cell, as a tape echo's re-timing rule states them.
struct CellModel {
    std::vector<float> offset = std::vector<float>(tapeCellCount, 0.0f);
    int writeHead = 0;

    void record()
    {
        offset[writeHead] = 0.0f;
        writeHead = (writeHead + 1) % tapeCellCount;
    }
    void retime(int from, float ratio)
    {
        for (int i = from; i != writeHead; i = (i + 1) % tapeCellCount) {
            float step = offset[i] + 1.0f;
            step = step * ratio;
            offset[i] = step - 1.0f;
        }
    }
};

void expectSame(TapeSpeeds& speeds, const CellModel& model, const char* when)
{
    for (int i = 0; i < tapeCellCount; i++)
        ASSERT_EQ(speeds.at(i), model.offset[i]) << when << ", cell " << i;
}

// Re-timings from the read head behind the write head, from just past the write head (the
// whole tape), from the write head itself (nothing), and on top of earlier ones, with the
// write head recording all along and moved once: every cell's offset is the cell model's.
TEST(TapeSpeeds, EveryCellCarriesTheOffsetOfTheCellByCellRule)
{
    std::mt19937 random(7);
    TapeSpeeds speeds(4409);
    CellModel model;
    model.writeHead = 4409;
    const float ratios[] = {0.5f, 2.0f, 4410.0f / 4411.0f, 1.25f, 0.999f};
    for (int step = 0; step < 30000; step++) {
        if (step % 97 == 0) {
            const int choice = static_cast<int>(random() % 4);
            int from = model.writeHead;
            if (choice == 0)
                from = (model.writeHead + tapeCellCount - 1 - static_cast<int>(random() % 20000)) % tapeCellCount;
            else if (choice == 1)
                from = (model.writeHead + 1) % tapeCellCount;
            else if (choice == 2)
                from = static_cast<int>(random() % tapeCellCount);
            const float ratio = ratios[random() % 5];
            speeds.retime(from, ratio);
            model.retime(from, ratio);
        }
        if (step == 15000) {
            expectSame(speeds, model, "before the head moves");
            model.writeHead = 123456;
            speeds.moveWriteHead(123456);
        }
        const int probe = (model.writeHead + tapeCellCount - 1 - static_cast<int>(random() % 30000)) % tapeCellCount;
        ASSERT_EQ(speeds.at(probe), model.offset[probe]) << "step " << step;
        speeds.record();
        model.record();
    }
    expectSame(speeds, model, "at the end");
}

// Cells recorded between two re-timings share one span: the work of a re-timing follows the
// re-timings in flight, not the cells.
TEST(TapeSpeeds, RecordingsBetweenRetimingsShareOneSpan)
{
    TapeSpeeds speeds(0);
    for (int change = 0; change < 100; change++) {
        for (int i = 0; i < 220; i++)
            speeds.record();
        speeds.retime(0, change % 2 ? 0.5f : 2.0f);
    }
    EXPECT_LE(speeds.spanCount(), 102);
}

// A tape that carries only fresh recordings moves on by whole calls and stays one span; a
// re-timing ends that until the write head has gone once round the tape.
TEST(TapeSpeeds, AFreshTapeMovesOnInOneStep)
{
    TapeSpeeds speeds(4409);
    CellModel model;
    speeds.moveWriteHead(123456);
    model.writeHead = 123456;
    ASSERT_TRUE(speeds.allFresh());
    for (int call = 0; call < 60; call++) { // past the end of the tape and round again
        speeds.recordFresh(8820);
        for (int i = 0; i < 8820; i++)
            model.record();
    }
    EXPECT_TRUE(speeds.allFresh());
    const int readHead = (model.writeHead + tapeCellCount - 2000) % tapeCellCount;
    speeds.retime(readHead, 0.5f);
    model.retime(readHead, 0.5f);
    EXPECT_FALSE(speeds.allFresh());
    expectSame(speeds, model, "after the re-timing");
    for (int i = 0; i < tapeCellCount - 1; i++)
        speeds.record();
    EXPECT_FALSE(speeds.allFresh());
    speeds.record();
    EXPECT_TRUE(speeds.allFresh());
    for (int i = 0; i < tapeCellCount; i++)
        model.record();
    expectSame(speeds, model, "a lap later");
}

} // namespace
