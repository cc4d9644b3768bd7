#include "platform/keyinput.h"

#include <windows.h>

namespace Orvex {
namespace Platform {

// GetAsyncKeyState needs nothing set up and nothing given back. Its "pressed since the last
// call" bit may still hold a press made before the program started, in any program: one call
// now clears it, so that only the ESC pressed from here on counts.
KeyInput::KeyInput() { GetAsyncKeyState(VK_ESCAPE); }

KeyInput::~KeyInput() {}

// Any non-zero state counts: the key is down now, or was pressed since the previous test.
bool KeyInput::escapePressed() { return GetAsyncKeyState(VK_ESCAPE) != 0; }

void KeyInput::close() {}

} // namespace Platform
} // namespace Orvex
