#pragma once
// The voices of one channel, built into storage that is allocated when the track loads:
// one slot per voice the channel can ever hold at once (its note-ons, at most the ring's
// 511), each with routing lists as long as the patch's, and for all of them one scratch block
// per own LFO and the work of the staged render's groups (made with the first slot). A
// note-on then builds its voice in a free slot and the channel's end of a voice returns the
// slot, so playing allocates nothing.
#include "liborvex/voice/voice.h"
#include "liborvex/voice/voicering.h"

ORVEX_BEGIN

class VoicePool {
public:
    static constexpr int slotLimit = VoiceRing::slotCount - 1; // the most voices a ring holds

    VoicePool();
    ~VoicePool();
    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    // Allocates slots for the patch until `count` (at most slotLimit) exist.
    void reserve(const Patch& patch, int count);
    // Builds a voice (the Voice constructor's arguments) in a free slot. Only a channel that
    // was never reserved, or whose patch gained routing entries since, allocates here.
    Voice* create(Patch* patch, Lfo* channelLfos, int key, float velocity, int voiceArg, const Voice* previous);
    // Ends the voice and frees its slot.
    void destroy(Voice* voice);

    int slotCount() const { return slotsMade; }

    EngineSequences* sequences; // the owning engine's, handed to every voice built here

private:
    struct Slot;

    Slot* freeSlots[slotLimit];
    int freeCount;
    int slotsMade;
    float* lfoScratch[lfoCount];
    VoiceGroupWork* groupWork;

    Slot* makeSlot(const Patch& patch);
};

ORVEX_END
