#pragma once
// A node whose output block the test fills: the input of an effect under test.
#include "liborvex/effects/effectbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

struct TestInput : Orvex::EffectBase {
    TestInput() : EffectBase(0, 0) {}
    void process(int) override {}
    float* samples() { return output.data(); }
};

// Feeds `input` through `node` in calls of at most `blockSize` frames and returns the output.
template <typename Node>
std::vector<float> runThrough(Node& node, TestInput& source, const std::vector<float>& input, int blockSize)
{
    std::vector<float> result;
    for (size_t start = 0; start < input.size(); start += blockSize) {
        int frames = static_cast<int>(std::min<size_t>(blockSize, input.size() - start));
        for (int j = 0; j < frames; j++)
            source.samples()[j] = input[start + j];
        node.process(frames);
        result.insert(result.end(), node.output.data(), node.output.data() + frames);
    }
    return result;
}

// A chain effect of type Node (on the heap: some hold seconds of audio) fed by a TestInput;
// run() passes samples through it in calls of at most blockSize frames.
template <typename Node>
struct ChainEffectFixture : ::testing::Test {
    std::unique_ptr<Node> node = std::make_unique<Node>();
    TestInput source;

    void SetUp() override { node->inputs.add(&source); }
    std::vector<float> run(const std::vector<float>& input, int blockSize = 8820)
    {
        return runThrough(*node, source, input, blockSize);
    }
};

// A reproducible noise signal in [-1, 1).
inline std::vector<float> noise(size_t count, uint32_t seed = 1)
{
    std::vector<float> v(count);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    }
    return v;
}

inline std::vector<float> impulse(size_t count)
{
    std::vector<float> v(count, 0.0f);
    v[0] = 1.0f;
    return v;
}

// Parameter values that track data or controllers can push into a node.
inline const std::vector<float>& hostileValues()
{
    static const std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(),
                                              std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(),
                                              1e30f,
                                              -1e30f,
                                              3.0f,
                                              -3.0f};
    return values;
}

// Two nodes built alike, one fed in a single call and one in two calls, give the same samples.
template <typename Node, typename Setup>
void expectSplitInvariant(Setup setup, const std::vector<float>& input, int firstCall)
{
    auto whole = std::make_unique<Node>();
    auto split = std::make_unique<Node>();
    setup(*whole);
    setup(*split);
    TestInput a, b;
    whole->inputs.add(&a);
    split->inputs.add(&b);
    std::vector<float> one = runThrough(*whole, a, input, static_cast<int>(input.size()));
    std::vector<float> first(input.begin(), input.begin() + firstCall);
    std::vector<float> rest(input.begin() + firstCall, input.end());
    std::vector<float> two = runThrough(*split, b, first, firstCall);
    std::vector<float> tail = runThrough(*split, b, rest, static_cast<int>(rest.size()));
    two.insert(two.end(), tail.begin(), tail.end());
    ASSERT_EQ(one.size(), two.size());
    for (size_t j = 0; j < one.size(); j++)
        ASSERT_EQ(one[j], two[j]) << "sample " << j;
}
