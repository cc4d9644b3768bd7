// Round trips of blocks drawn at random from every layout the engine loads, including what
// it ignores or fails on only as it plays and bytes after the events: dump then compile
// gives the same bytes, and reading the bytes gives the same block.
#include <gtest/gtest.h>

#include <memory>

#include "blockfixtures.h"
#include "blockgenerator.h"
#include "liborvex/track/track.h"
#include "compiler/sourcecompiler.h"
#include "format/sourcewriter.h"

using namespace OrvexTool;

TEST(RandomBlocks, DumpThenCompileGivesTheSameBytes)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TrackBlock block = BlockGenerator(seed).block();
        std::vector<unsigned char> bytes = writeBlock(block);
        try {
            auto synth = std::make_unique<Orvex::Synth>();
            Orvex::Track track(bytes.data(), bytes.size(), *synth);
        } catch (const Exception& fault) {
            FAIL() << "the engine refuses the block: " << fault.what();
        }
        TrackBlock read = readBlock(bytes.data(), bytes.size());
        ASSERT_EQ(writeBlock(read), bytes);
        std::string text = writeSource(read);
        std::vector<unsigned char> again;
        try {
            again = writeBlock(compileSource(text, "dump"));
        } catch (const SourceError& fault) {
            FAIL() << fault.what() << "\n" << text;
        }
        ASSERT_EQ(again, bytes) << text;
    }
}
