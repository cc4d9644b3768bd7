// The render holds the x87 unit at 64-bit precision, whatever the thread started with (Windows
// starts every thread but the main one at 53 bits), and gives the thread its own back. Built
// for both variants: the mini variant's square root and power are x87 arithmetic, and the
// player variant's render holds the same precision.
#include "liborvex/playback/synth.h"
#include "unit/testnodes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

unsigned short controlWord()
{
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void setControlWord(unsigned short word) { __asm__ volatile("fldcw %0" ::"m"(word)); }

// A source that notes the x87 control word it runs under.
class PrecisionProbe : public OrvexTest::SourceNode {
public:
    void process(int frameCount) override
    {
        seen = controlWord();
        SourceNode::process(frameCount);
    }
    unsigned short seen = 0;
};

TEST(X87Precision, TheRenderRunsAtSixtyFourBitsAndRestoresTheThreads)
{
    auto synth = std::make_unique<Orvex::Synth>();
    PrecisionProbe probe;
    probe.value = 0.5f;
    Orvex::ChannelMix& mix = synth->getChannelMix(0);
    mix.inputs.add(&probe);
    synth->getChain(0).add(&mix);
    synth->getChain(0).add(&probe);
    float block[2 * 64];

    const unsigned short saved = controlWord();
    for (unsigned short precision : {0x0000, 0x0200, 0x0300}) { // 24, 53 and 64 bits
        const unsigned short word = (saved & ~0x0300) | precision;
        setControlWord(word);
        synth->render(block, 64);
        const unsigned short after = controlWord();
        setControlWord(saved);
        EXPECT_EQ(probe.seen, (word | 0x0300)) << precision;
        EXPECT_EQ(after, word) << precision;
    }
}

} // namespace
