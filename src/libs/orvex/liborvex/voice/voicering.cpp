/*
 * Adds voices at tail and fills a removed slot from head, so neither operation shifts the other
 * pointers.
 */
#include "liborvex/voice/voicering.h"

ORVEX_BEGIN

VoiceRing::VoiceRing() : begin(new Voice*[slotCount]), end(begin + slotCount), head(begin), tail(begin) {}

VoiceRing::~VoiceRing() { delete[] begin; }

void VoiceRing::append(Voice* voice)
{
    *tail = voice;
    tail = next(tail);
}

void VoiceRing::remove(Voice** slot)
{
    if (slot != head)
        *slot = *head;
    head = next(head);
}

ORVEX_END
