#include "platform/keyinput.h"

#include <windows.h>

namespace Orvex {
namespace Platform {

// GetAsyncKeyState needs nothing set up and nothing given back.
KeyInput::KeyInput() {}

KeyInput::~KeyInput() {}

// Any non-zero state counts: the key is down now, or was pressed since the previous test.
bool KeyInput::escapePressed() { return GetAsyncKeyState(VK_ESCAPE) != 0; }

void KeyInput::close() {}

int KeyInput::readTyped(unsigned char*, int) { return 0; }

} // namespace Platform
} // namespace Orvex
