/*
 * Keeps idle slots as a stack in freeSlots: create builds a voice in the top one, destroy pushes
 * it back. A slot with a live voice is in no list and is found again only through the voice's
 * address. The destructor deletes just the idle slots, so every voice must be destroyed before its
 * pool.
 */
#include "liborvex/voice/voicepool.h"

#include <new>
#include <stddef.h>

ORVEX_BEGIN

struct VoicePool::Slot {
    explicit Slot(const Patch& patch)
    {
        for (int i = 0; i < modulationListCount; i++)
            new (&routing()[i]) RoutingList(patch.modulations[i].Size());
    }
    ~Slot()
    {
        for (int i = 0; i < modulationListCount; i++)
            routing()[i].~RoutingList();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    RoutingList* routing() { return reinterpret_cast<RoutingList*>(routingStorage); }
    bool fits(const Patch& patch)
    {
        // Compares capacity, not length: a list made for 4 entries still serves a patch that
        // routes 3.
        for (int i = 0; i < modulationListCount; i++)
            if (routing()[i].Capacity() < patch.modulations[i].Size())
                return false;
        return true;
    }
    static Slot* of(Voice* voice) { return reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(voice)); }

    // The voice while it sounds; first, so that a voice's address is its slot's.
    alignas(Voice) unsigned char voice[sizeof(Voice)];
    alignas(RoutingList) unsigned char routingStorage[modulationListCount * sizeof(RoutingList)];
};

VoicePool::VoicePool() : sequences(nullptr), freeSlots{}, freeCount(0), slotsMade(0), lfoScratch{}, groupWork(nullptr)
{
    for (int k = 0; k < lfoCount; k++)
        lfoScratch[k] = new float[lfoBufferLength]();
}

VoicePool::~VoicePool()
{
    for (int i = 0; i < freeCount; i++)
        delete freeSlots[i];
    for (int k = 0; k < lfoCount; k++)
        delete[] lfoScratch[k];
    deleteVoiceGroupWork(groupWork);
}

VoicePool::Slot* VoicePool::makeSlot(const Patch& patch)
{
    if (!groupWork)
        groupWork = newVoiceGroupWork();
    Slot* slot = new Slot(patch);
    slotsMade++;
    return slot;
}

void VoicePool::reserve(const Patch& patch, int count)
{
    if (count > slotLimit)
        count = slotLimit;
    // slotsMade counts busy slots too: with 3 made and a count of 5, two are added.
    while (slotsMade < count)
        freeSlots[freeCount++] = makeSlot(patch);
}

Voice* VoicePool::create(Patch* patch, Lfo* channelLfos, int key, float velocity, int voiceArg, const Voice* previous)
{
    static_assert(offsetof(Slot, voice) == 0, "a voice's address is its slot's");
    if (freeCount == 0) {
        check(slotsMade < slotLimit, 71, "A channel holds at most 511 voices.");
        freeSlots[freeCount++] = makeSlot(*patch);
    }
    // A reference into the array, so a replacement slot takes the old one's place and slotsMade
    // stays unchanged.
    Slot*& slot = freeSlots[freeCount - 1];
    if (!slot->fits(*patch)) {
        delete slot;
        slot = new Slot(*patch);
    }
    // Voices of the pool share the scratch blocks and group work; the routing lists are the slot's
    // own.
    const VoiceStorage storage = {slot->routing(), {lfoScratch[0], lfoScratch[1]}, groupWork, sequences};
    // The slot leaves the free ones only once its voice is built: a routing fault leaves it free.
    Voice* voice = new (slot->voice) Voice(storage, patch, channelLfos, key, velocity, voiceArg, previous);
    freeCount--;
    return voice;
}

void VoicePool::destroy(Voice* voice)
{
    // Ends the voice only; the slot's routing lists stay constructed for the next one.
    voice->~Voice();
    freeSlots[freeCount++] = Slot::of(voice);
}

ORVEX_END
