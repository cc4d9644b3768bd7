#include "embedded/embeddedtrack.h"
#include "liborvex/math/lanes.h"
#include "liborvex/playback/synth.h"
#include "liborvex/track/track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Orvex;

namespace {

// The first `frames` frames of the embedded piece in calls of `callFrames`, from a new engine.
std::vector<float> renderPiece(int frames, int callFrames)
{
    auto synth = std::make_unique<Synth>();
    Track track(embeddedTrack, embeddedTrackLength(), *synth);
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int done = 0; done < frames; done += callFrames)
        synth->render(out.data() + 2 * done, std::min(callFrames, frames - done));
    return out;
}

// Rows into lanes and back: sample j of row v at lanes[j][v], zeros in the lanes without a
// voice that the filters read (up to the end of the SSE2 register for up to four voices, of
// the AVX2 register for more), for every count of voices, one taking its own path, and stages
// of every length from one sample to a whole one, not a multiple of four included.
TEST(Lanes, RowsGoIntoTheLanesAndBack)
{
    struct Buffers {
        alignas(16) WideLanes wide;
        alignas(16) Lanes narrow;
        float rows[wideLaneCount][laneStageLength];
        float back[wideLaneCount][laneStageLength];
    };
    const auto b = std::make_unique<Buffers>();
    for (int v = 0; v < wideLaneCount; v++)
        for (int j = 0; j < laneStageLength; j++)
            b->rows[v][j] = static_cast<float>(v * 1000 + j) + 0.5f;
    float* rows[wideLaneCount];
    float* back[wideLaneCount];
    for (int v = 0; v < wideLaneCount; v++) {
        rows[v] = b->rows[v];
        back[v] = b->back[v];
    }
    for (int count = 1; count <= wideLaneCount; count++) {
        for (int m : {1, 3, 4, 7, laneStageLength}) {
            memset(&b->wide, 0x7f, sizeof b->wide); // not zeros: the zeros must be written
            toLanes(b->wide, rows, count, m);
            const int zeroed = count <= laneCount ? laneCount : (count + avx2LaneCount - 1) / avx2LaneCount * avx2LaneCount;
            for (int j = 0; j < m; j++)
                for (int v = 0; v < zeroed; v++)
                    ASSERT_EQ(b->wide[j][v], v < count ? b->rows[v][j] : 0.0f) << count << " voices, m " << m;
            memset(b->back, 0, sizeof b->back);
            fromLanes(back, b->wide, count, m);
            for (int v = 0; v < wideLaneCount; v++)
                for (int j = 0; j < m; j++)
                    ASSERT_EQ(b->back[v][j], v < count ? b->rows[v][j] : 0.0f) << count << " voices, m " << m;
            if (count > laneCount)
                continue;
            memset(&b->narrow, 0x7f, sizeof b->narrow);
            toLanes(b->narrow, rows, count, m);
            for (int j = 0; j < m; j++)
                for (int v = 0; v < laneCount; v++)
                    ASSERT_EQ(b->narrow[j][v], v < count ? b->rows[v][j] : 0.0f) << count << " voices, m " << m;
            memset(b->back, 0, sizeof b->back);
            fromLanes(back, b->narrow, count, m);
            for (int v = 0; v < wideLaneCount; v++)
                for (int j = 0; j < m; j++)
                    ASSERT_EQ(b->back[v][j], v < count ? b->rows[v][j] : 0.0f) << count << " voices, m " << m;
        }
    }
}

// A processor without AVX2 takes the SSE2 lanes everywhere (the voices' wide lanes, the reverb,
// the mix's saturator): the piece's first 45 s give the same bits on both paths, at the default
// call size and a small one.
TEST(WideLanePaths, ThePieceGivesTheSameBitsWithSse2Forced)
{
    const WideLanePath detected = wideLanePath();
    if (detected != WideLanePath::Avx2)
        GTEST_SKIP() << "this processor takes the SSE2 lanes only";
    for (const int callFrames : {8820, 441}) {
        const int frames = 45 * sampleRate;
        const std::vector<float> wide = renderPiece(frames, callFrames);
        forceWideLanePath(WideLanePath::Sse2);
        const std::vector<float> narrow = renderPiece(frames, callFrames);
        forceWideLanePath(detected);
        ASSERT_EQ(0, memcmp(wide.data(), narrow.data(), sizeof(float) * wide.size())) << "calls of " << callFrames;
    }
}

} // namespace
