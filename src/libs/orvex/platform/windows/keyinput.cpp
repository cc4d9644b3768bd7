#include "platform/keyinput.h"

#include <conio.h>
#include <windows.h>

namespace Orvex {
namespace Platform {

// GetAsyncKeyState needs nothing set up and nothing given back.
KeyInput::KeyInput() {}

KeyInput::~KeyInput() {}

// Any non-zero state counts: the key is down now, or was pressed since the previous test.
bool KeyInput::escapePressed() { return GetAsyncKeyState(VK_ESCAPE) != 0; }

// The console's keys; a cursor or function key comes as 0 or 0xE0 and its code, left out.
int KeyInput::typed(unsigned char* keys, int capacity)
{
    int count = 0;
    while (count < capacity && _kbhit()) {
        int key = _getch();
        if (key == 0 || key == 0xE0)
            _getch();
        else if (key != 27)
            keys[count++] = static_cast<unsigned char>(key);
    }
    return count;
}

void KeyInput::close() {}

} // namespace Platform
} // namespace Orvex
