#pragma once
// What a MIDI channel message plays in the engine, on instrument channel (MIDI channel − 1):
// a note on with its key and velocity as the event's value (a note on of velocity 0 is a note
// off), a note off with its key and velocity, a control change n with value v as controller n
// of the engine's table with value v. The other messages play nothing.
#include <cstdint>

#include "trackblock.h"

namespace OrvexTool {

// False for a message that plays nothing.
inline bool engineEvent(uint8_t status, uint8_t data1, uint8_t data2, EventRecord& event)
{
    int kind = status & 0xF0;
    if (kind == 0x90 && data2 > 0)
        event.command = 0;
    else if (kind == 0x80 || kind == 0x90)
        event.command = 1;
    else if (kind == 0xB0)
        event.command = 2;
    else
        return false;
    event.channel = status & 0x0F;
    event.key = data1;
    event.value = data2;
    return true;
}

} // namespace OrvexTool
