#pragma once
// A test run once for each wide lane path: with SSE2 forced, then with AVX2 where the
// processor has it (skipped elsewhere); the path the engine chose is restored afterwards.
#include "liborvex/math/lanes.h"

#include <gtest/gtest.h>

struct LanePathTest : testing::TestWithParam<Orvex::WideLanePath> {
    const Orvex::WideLanePath detected = Orvex::wideLanePath();
    void SetUp() override
    {
        if (GetParam() == Orvex::WideLanePath::Avx2 && detected != Orvex::WideLanePath::Avx2)
            GTEST_SKIP() << "no AVX2 on this processor";
        Orvex::forceWideLanePath(GetParam());
    }
    void TearDown() override { Orvex::forceWideLanePath(detected); }
};
