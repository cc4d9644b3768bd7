#include "liborvex/effects/effectbase.h"

#include "unit/testnodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using OrvexTest::SourceNode;

namespace {

TEST(EffectBase, ConstructionSetsTheSharedMembers)
{
    SourceNode node;
    EXPECT_EQ(node.type, Orvex::nodeChannel);
    EXPECT_EQ(node.firstControllerIndex, 128);
    EXPECT_EQ(node.synth, nullptr);
    EXPECT_EQ(node.output.Size(), 0);
}

// A node may read an input that runs after it in the chain, so in the first block it sees
// that input's output as constructed: it must be silence, whatever memory the block reuses.
TEST(EffectBase, OutputBlockStartsSilent)
{
    for (int round = 0; round < 2; round++) {
        std::vector<std::unique_ptr<SourceNode>> nodes;
        for (int i = 0; i < 8; i++) {
            nodes.push_back(std::make_unique<SourceNode>());
            for (int j = 0; j < Orvex::maxBlockFrames; j++)
                ASSERT_EQ(nodes.back()->output.data()[j], 0.0f) << "round " << round << " node " << i;
            nodes.back()->value = 0.5f;
            nodes.back()->process(Orvex::maxBlockFrames);
        }
    }
}

} // namespace
