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
