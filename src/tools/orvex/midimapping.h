#pragma once
// What a MIDI message does to the engine, one mapping for every live input (`orvex play
// --midi`, the LV2 plugin): MIDI channel n (1..16) plays instrument channel n - 1. Note on
// starts the key with the MIDI velocity as the event's value; note off, and note on with
// velocity 0, end it (with the value 0); control change n sets controller n of that channel's table (0..35 the
// patch controllers, from 36 on the chain nodes' controllers) to the MIDI value. Every other
// message (and a message cut short) does nothing.
#include <cstddef>
#include <cstdint>

#include "trackblock.h"

namespace OrvexTool {

// The track's command bytes.
constexpr uint8_t commandNoteOn = 0;
constexpr uint8_t commandNoteOff = 1;
constexpr uint8_t commandController = 2;

// Fills `event` (its delta untouched) and returns true when the message moves the engine.
inline bool mapMidiMessage(const uint8_t* message, size_t size, EventRecord& event)
{
    if (size < 3)
        return false;
    const uint8_t kind = message[0] & 0xF0;
    const uint8_t data1 = message[1] & 0x7F;
    const uint8_t data2 = message[2] & 0x7F;
    event.channel = message[0] & 0x0F;
    event.key = data1;
    event.value = data2;
    switch (kind) {
    case 0x90:
        event.command = data2 ? commandNoteOn : commandNoteOff; // value 0 either way
        return true;
    case 0x80:
        event.command = commandNoteOff;
        event.value = 0;
        return true;
    case 0xB0:
        event.command = commandController;
        return true;
    default:
        return false;
    }
}

} // namespace OrvexTool
