/*
 * Pins the byte layout of the record that a Patch carries as its base. One test copies that base
 * out of a new patch and reads fields at fixed offsets, another fills the modulation lists to
 * their limit, and the last copies bytes in the opposite direction and checks that the lists,
 * which belong to Patch and not to the record, survive.
 */
#include "liborvex/track/patch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace Orvex;

namespace {

// memcpy reads the field without asking for alignment or breaking the aliasing rules that a
// pointer cast would.
template <typename T>
T fieldAt(const unsigned char* bytes, int offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The construction values, read back through the byte offsets the track uses.
TEST(Patch, ConstructionValuesSitAtTheirRecordOffsets)
{
    Patch patch;
    unsigned char bytes[patchRecordSize];
    std::memcpy(bytes, static_cast<PatchRecord*>(&patch), patchRecordSize);

    EXPECT_EQ(fieldAt<int32_t>(bytes, 0), 3);
    EXPECT_EQ(fieldAt<int32_t>(bytes, 4), 0);
    EXPECT_EQ(fieldAt<float>(bytes, 48), 1.0f);
    EXPECT_EQ(fieldAt<float>(bytes, 60), 0.5f);
    EXPECT_EQ(fieldAt<int32_t>(bytes, 68), 10);
    EXPECT_EQ(fieldAt<float>(bytes, 72), 1.0f);
    EXPECT_EQ(fieldAt<float>(bytes, 88), 0.0001f);
    EXPECT_EQ(fieldAt<float>(bytes, 92), 0.0001f);
    for (int set = 0; set < envelopeCount; set++) {
        // Sets of four floats follow one another every 16 bytes, so set 1 starts at 124.
        const int base = 108 + 16 * set;
        EXPECT_EQ(fieldAt<float>(bytes, base), 0.00001f);
        EXPECT_EQ(fieldAt<float>(bytes, base + 4), 0.00001f);
        EXPECT_EQ(fieldAt<float>(bytes, base + 8), 0.7f);
        EXPECT_EQ(fieldAt<float>(bytes, base + 12), 0.00001f);
    }
    EXPECT_EQ(fieldAt<float>(bytes, 180), 0.35f);
    EXPECT_EQ(fieldAt<float>(bytes, 184), 1.0f);
    EXPECT_EQ(fieldAt<float>(bytes, 192), 0.35f);
    EXPECT_EQ(fieldAt<float>(bytes, 196), 1.0f);
    EXPECT_EQ(fieldAt<float>(bytes, 200), 1.0f);
    EXPECT_EQ(fieldAt<float>(bytes, 204), 1.0f);
    EXPECT_EQ(fieldAt<float>(bytes, 224), 0.9f);
    // Everything else, padding included, starts at zero.
    const int zeroRanges[][2] = {{8, 48}, {52, 60}, {64, 68}, {76, 88}, {96, 108}, {172, 180}, {188, 192}, {208, 224}};
    // Ranges are half-open: {8, 48} covers bytes 8 to 47. Comparing bytes also catches a negative
    // zero, which would pass as a float.
    for (const auto& range : zeroRanges)
        for (int offset = range[0]; offset < range[1]; offset++)
            EXPECT_EQ(bytes[offset], 0) << "byte " << offset;
}

TEST(Patch, ModulationListsStartEmptyWithRoomFor128Entries)
{
    Patch patch;
    EXPECT_EQ(patch.modulatorMask, 0u);
    for (int target = 0; target < modulationListCount; target++) {
        EXPECT_TRUE(patch.modulations[target].isEmpty());
        for (int i = 0; i < modulationListCapacity; i++)
            patch.modulations[target].add({ModulationSource::Lfo1, 0.5f, -1});
        EXPECT_THROW(patch.modulations[target].add({ModulationSource::Lfo1, 0.5f, -1}), Exception);
    }
}

TEST(Patch, CopyingRecordBytesOverAPatchKeepsItsLists)
{
    unsigned char bytes[patchRecordSize];
    for (int i = 0; i < patchRecordSize; i++)
        bytes[i] = static_cast<unsigned char>(i);
    Patch patch;
    patch.modulations[ModulationTarget::Amplitude].add({ModulationSource::Envelope1, 1.0f, -1});
    // The cast narrows the target to the base, so only record bytes are replaced.
    std::memcpy(static_cast<PatchRecord*>(&patch), bytes, patchRecordSize);

    int32_t transpose;
    std::memcpy(&transpose, bytes + 12, 4);
    EXPECT_EQ(patch.osc1Transpose, transpose);
    // Each byte holds its own offset, so a one-byte field reads back as its position.
    EXPECT_EQ(patch.osc2Sync, 84);
    EXPECT_EQ(patch.mono, 220);
    EXPECT_EQ(patch.modulations[ModulationTarget::Amplitude].Size(), 1);
}

} // namespace
