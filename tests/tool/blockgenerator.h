#pragma once
// Track blocks drawn at random from every layout the engine loads, including what it ignores
// or fails on only as it plays and bytes after the events.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "format/floattext.h"
#include "format/trackblock.h"

namespace OrvexTool {

class BlockGenerator {
public:
    explicit BlockGenerator(uint32_t seed) : random(seed) { }

    TrackBlock block()
    {
        TrackBlock block;
        block.channelMask = pick(4) == 0 ? word() : ((word() & 0xFFFFu) | busMaskBits);
        for (int c = 0; c < instrumentChannels; ++c)
            if (block.hasPatch(c))
                patch(block.patches[c]);
        for (int c = 0; c < channelCount; ++c)
            if (block.hasChain(c))
                chain(block.chains[c]);
        size_t events = pick(3) == 0 ? 0 : pick(40);
        bool longStepTaken = false;
        for (size_t i = 0; i < events; ++i) {
            EventRecord event;
            event.command = static_cast<uint8_t>(pick(8) == 0 ? pick(256) : pick(3));
            event.channel = static_cast<uint8_t>(pick(10) == 0 ? pick(256) : pick(instrumentChannels));
            event.key = static_cast<uint8_t>(event.command == 2 && pick(10) ? pick(controllerCount) : pick(256));
            event.value = static_cast<uint8_t>(pick(256));
            // One long step at most: a channel's steps, summed over the events of other
            // channels between its own, must fit 32 bits for the engine to load the block.
            bool longStep = !longStepTaken && pick(5) == 0;
            longStepTaken = longStepTaken || longStep;
            int32_t span = longStep ? INT32_MAX - 40 * 50000 : 50000;
            event.delta = static_cast<int32_t>(pick(static_cast<uint32_t>(span)));
            if (i == 0)
                event.delta = static_cast<int32_t>(word()); // any value: the engine replaces it
            block.events.push_back(event);
        }
        if (pick(8) == 0)
            for (size_t n = 1 + pick(40); n > 0; --n)
                block.trailing.push_back(static_cast<unsigned char>(word()));
        return block;
    }

private:
    uint32_t word() { return static_cast<uint32_t>(random()); }
    uint32_t pick(uint32_t n) { return word() % n; }
    // A bit pattern with the infinities and NaNs moved to finite numbers: the engine refuses
    // a record that holds one.
    static uint32_t finite(uint32_t bits)
    {
        return (bits & 0x7F800000u) == 0x7F800000u ? bits & ~0x00800000u : bits;
    }
    // Mostly ordinary floats, sometimes any bit pattern at all.
    uint32_t floatWord()
    {
        switch (pick(4)) {
        case 0:
            return word();
        case 1:
            return floatBits(static_cast<float>(pick(2001)) / 1000.0f - 1.0f);
        default:
            return floatBits(std::ldexp(static_cast<float>(pick(1 << 24)), static_cast<int>(pick(60)) - 50));
        }
    }

    static void makeFinite(unsigned char* at)
    {
        uint32_t bits;
        std::memcpy(&bits, at, 4);
        bits = finite(bits);
        std::memcpy(at, &bits, 4);
    }

    void patch(PatchSection& patch)
    {
        if (pick(2)) {
            for (unsigned char& byte : patch.record)
                byte = static_cast<unsigned char>(word());
            // The reserved float keeps any pattern: the engine carries it and never reads it.
            for (const PatchField& field : Orvex::patchFieldDescriptions)
                if (field.checkedFinite)
                    makeFinite(patch.record + field.offset);
        } else {
            defaultPatchRecord(patch.record);
        }
        for (auto& list : patch.modulations) {
            size_t n = pick(10) == 0 ? pick(maxListEntries + 1) : pick(3);
            for (size_t i = 0; i < n; ++i)
                list.push_back({pick(30) == 0 ? word() : 1u << pick(9), floatWord(),
                                static_cast<int8_t>(pick(3) == 0 ? -1 - static_cast<int>(pick(128))
                                                                 : pick(30) == 0 ? pick(128) : pick(5) - 1)});
        }
        patch.modulatorMask = pick(3) == 0 ? word() : sourcesOf(patch);
    }

    void chain(ChainSection& chain)
    {
        // Every mix node of a chain is that chain's one mix object, which takes one input: a
        // second mix node with an input is refused by the loader, so only node 0 is a mix.
        static const std::vector<uint8_t> effects = [] {
            std::vector<uint8_t> types;
            for (const NodeKind& kind : nodeKinds())
                if (kind.type != Orvex::nodeChannelMix)
                    types.push_back(kind.type);
            return types;
        }();
        size_t n = pick(6) == 0 ? 0 : (pick(20) == 0 ? maxChainNodes : 1 + pick(6));
        for (size_t i = 0; i < n; ++i) {
            NodeRecord node;
            node.type = i == 0 ? static_cast<uint8_t>(Orvex::nodeChannelMix)
                               : effects[pick(static_cast<uint32_t>(effects.size()))];
            node.firstControllerIndex = static_cast<uint8_t>(pick(3) == 0 ? maxControllerIndex : pick(129));
            const NodeKind* kind = nodeKindByType(node.type);
            if (node.type == Orvex::nodeChannel)
                node.channelIndex = static_cast<uint8_t>(pick(channelCount));
            for (int p = 0; p < kind->floatCount; ++p)
                node.parameterBits.push_back(pick(3) == 0 ? floatBits(kind->defaults[p]) : finite(floatWord()));
            if (node.type != Orvex::nodeChannel && pick(30) != 0)
                node.inputs.push_back(static_cast<uint8_t>(pick(static_cast<uint32_t>(n))));
            chain.nodes.push_back(node);
        }
    }

    std::mt19937 random;
};


} // namespace OrvexTool
