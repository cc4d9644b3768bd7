/*
 * Appends the sections of a track block to one byte vector, each writer returning the builder so
 * that calls chain in file order. That order is the channel mask, a patch for each instrument
 * channel in it, a chain for each of those channels, six bus chains, then the events. The builder
 * checks neither order nor counts: chain(n) has to be followed by n node records unless a test
 * wants a broken block. The free functions at the end make the events.
 */
#pragma once
// Writes small track blocks for tests, section by section, little-endian and packed.
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/eventlist.h"
#include "liborvex/track/patch.h"

#include <cstring>
#include <vector>

namespace TrackBuilding {

using Orvex::Event;

// The 14 floats of a mix record, at the mix node's construction values.
struct MixRecord {
    // Brace lists fill the fields in this order, so {1.0f, 0.5f} sets drive and volume and keeps
    // the defaults for the rest; moving a field would shift such records.
    float drive = 1.0f;
    float volume = 1.0f;
    float lowGain = 0.0f;
    float highGain = 0.0f;
    float midGain = 0.0f;
    float midFrequency = 0.5f;
    float midBandwidth = 0.05f;
    float pan = 0.0f;
    float sends[6] = {0, 0, 0, 0, 0, 0};
};

class TrackBuilder {
public:
    TrackBuilder& u8(unsigned value)
    {
        // Keeps the low 8 bits, so a count of 256 would be written as 0.
        bytes.push_back(static_cast<unsigned char>(value));
        return *this;
    }
    TrackBuilder& u16(unsigned value) { return u8(value & 0xFF).u8(value >> 8 & 0xFF); }
    TrackBuilder& u32(unsigned value) { return u16(value & 0xFFFF).u16(value >> 16); }
    TrackBuilder& i32(int value) { return u32(static_cast<unsigned>(value)); }
    TrackBuilder& f32(float value)
    {
        unsigned bits;
        // Copies the bits unchanged, so NaN and infinities reach the loader; 1.0f is written as 00
        // 00 80 3F.
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }

    TrackBuilder& mask(unsigned channelMask) { return u32(channelMask); }

    // A patch section: the record bytes of `patch`, then its mask and its 21 lists.
    TrackBuilder& patch(const Orvex::Patch& patch, unsigned patchSize = Orvex::patchRecordSize,
                        unsigned listCount = Orvex::modulationListCount)
    {
        // `patchSize` and `listCount` change just the announced numbers; the full record and all
        // the lists follow whatever they say.
        u16(patchSize);
        // The cast to PatchRecord leaves out the modulator mask and the lists, which are written
        // field by field below.
        const unsigned char* record = reinterpret_cast<const unsigned char*>(static_cast<const Orvex::PatchRecord*>(&patch));
        bytes.insert(bytes.end(), record, record + Orvex::patchRecordSize);
        u8(listCount);
        u32(patch.modulatorMask);
        for (int j = 0; j < Orvex::modulationListCount; j++) {
            const auto& list = patch.modulations[j];
            // An entry takes nine bytes: source, depth and one byte of depthSource, where -1 is
            // stored as 255.
            u8(static_cast<unsigned>(list.Size()));
            for (int e = 0; e < list.Size(); e++)
                i32(list[e].source).f32(list[e].depth).u8(static_cast<unsigned>(list[e].depthSource) & 0xFF);
        }
        return *this;
    }

    TrackBuilder& chain(unsigned nodeCount) { return u8(nodeCount); }

    TrackBuilder& inputs(const std::vector<int>& indices)
    {
        // Indices are node positions in the same chain and are written unchecked.
        u8(static_cast<unsigned>(indices.size()));
        for (int x : indices)
            u8(static_cast<unsigned>(x));
        return *this;
    }

    TrackBuilder& channelNode(unsigned channel, const std::vector<int>& inputIndices = {}, unsigned firstController = 128)
    {
        return u8(Orvex::nodeChannel).u8(firstController).u8(channel).inputs(inputIndices);
    }

    TrackBuilder& mixNode(const MixRecord& mix = {}, const std::vector<int>& inputIndices = {1},
                          unsigned firstController = 128)
    {
        u8(Orvex::nodeChannelMix).u8(firstController);
        for (float f : {mix.drive, mix.volume, mix.lowGain, mix.highGain, mix.midGain, mix.midFrequency,
                        mix.midBandwidth, mix.pan})
            f32(f);
        for (float send : mix.sends)
            f32(send);
        return inputs(inputIndices);
    }

    TrackBuilder& effectNode(unsigned type, const std::vector<float>& parameters, const std::vector<int>& inputIndices,
                             unsigned firstController = 128)
    {
        // No parameter count is stored, so `parameters` must fit the type: with one float too few,
        // the input count would be read as part of a float.
        u8(type).u8(firstController);
        for (float f : parameters)
            f32(f);
        return inputs(inputIndices);
    }

    // The usual instrument chain: mix, then channel k as its source.
    TrackBuilder& plainChain(unsigned channel, const MixRecord& mix = {})
    {
        return chain(2).mixNode(mix, {1}).channelNode(channel);
    }

    // Chain sections with no nodes; six are the bus chains of a track without bus effects.
    TrackBuilder& emptyChains(int count = 6)
    {
        for (int i = 0; i < count; i++)
            chain(0);
        return *this;
    }

    TrackBuilder& events(const std::vector<Event>& list)
    {
        u32(static_cast<unsigned>(list.size()));
        for (const Event& e : list)
            u8(e.command).u8(e.channel).u8(e.key).u8(e.value).i32(e.delta);
        return *this;
    }

    size_t size() const { return bytes.size(); }

    std::vector<unsigned char> bytes;
};

inline Event noteOn(int channel, int key, int velocity, int delta)
{
    return Event{0, static_cast<unsigned char>(channel), static_cast<unsigned char>(key),
                 static_cast<unsigned char>(velocity), delta};
}
inline Event noteOff(int channel, int key, int delta)
{
    return Event{1, static_cast<unsigned char>(channel), static_cast<unsigned char>(key), 0, delta};
}
inline Event controller(int channel, int number, int value, int delta)
{
    // The controller number travels in the key byte.
    return Event{2, static_cast<unsigned char>(channel), static_cast<unsigned char>(number),
                 static_cast<unsigned char>(value), delta};
}

} // namespace TrackBuilding
