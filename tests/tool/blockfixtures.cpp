/*
 * Builds one small track block in memory, and finds and reads source files under the repository
 * root. The block's nodes come from a helper that fills in default parameters, so the fixture
 * states little more than the wiring. The paths start from ORVEX_SOURCE_DIR, which is fixed at
 * compile time.
 */
#include "blockfixtures.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "format/floattext.h"

namespace OrvexTool {

namespace {
NodeRecord node(uint8_t type, std::vector<uint8_t> inputs)
{
    NodeRecord record;
    record.type = type;
    const NodeKind* kind = nodeKindByType(type);
    for (int p = 0; p < kind->floatCount; ++p)
        record.parameterBits.push_back(floatBits(kind->defaults[p]));
    record.inputs = inputs;
    return record;
}
} // namespace

TrackBlock smallBlock()
{
    TrackBlock block;
    // Only chains 0 and 16 get nodes below; the other bus chains stay empty.
    block.channelMask = busMaskBits | 1u;
    defaultPatchRecord(block.patches[0].record);
    // The entry's source is bit 1, the same bit modulatorMask names; depth source -1 picks no
    // depth slot.
    block.patches[0].modulations[6].push_back({1, floatBits(1.0f), -1});
    block.patches[0].modulatorMask = 1;
    // Input 1 is the index of the channel node in this same chain.
    block.chains[0].nodes = {node(Orvex::nodeChannelMix, {1}), node(Orvex::nodeChannel, {})};
    block.chains[0].nodes[1].channelIndex = 0;
    block.chains[16].nodes = {node(Orvex::nodeChannelMix, {1}), node(Orvex::nodeChannel, {})};
    block.chains[16].nodes[1].channelIndex = 16;
    block.events = {{0, 0, 60, 200, 0}, {1, 0, 60, 0, 4410}};
    return block;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sourcePath(const std::string& relative) { return std::string(ORVEX_SOURCE_DIR) + "/" + relative; }

std::vector<std::string> fixtureSources()
{
    std::vector<std::string> names;
    std::string directory = sourcePath("tests/fixtures");
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".orvex") == 0)
                names.push_back(directory + "/" + name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order, so sorting keeps runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace OrvexTool
