#include "platform/keyinput.h"

#include <windows.h>

namespace Orvex {
namespace Platform {

// Ctrl-C, Ctrl-Break and closing the console count as ESC: the console's handler, which the
// system calls on a thread of its own, raises this flag for the next test.
static volatile LONG consoleStop = 0;

static BOOL WINAPI stopAtConsoleEvent(DWORD event)
{
    InterlockedExchange(&consoleStop, 1);
    // A closed console (a logoff, a shutdown) ends the process as soon as the handler returns:
    // it waits here instead, while the program saves what it must and ends the process itself
    // (within the few seconds the system grants).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

// GetAsyncKeyState needs nothing set up and nothing given back. Its "pressed since the last
// call" bit may still hold a press made before the program started, in any program: one call
// now clears it, so that only the ESC pressed from here on counts.
KeyInput::KeyInput()
{
    GetAsyncKeyState(VK_ESCAPE);
    SetConsoleCtrlHandler(stopAtConsoleEvent, TRUE);
}

KeyInput::~KeyInput() {}

// Any non-zero state counts: the key is down now, or was pressed since the previous test.
bool KeyInput::escapePressed()
{
    return GetAsyncKeyState(VK_ESCAPE) != 0 || InterlockedCompareExchange(&consoleStop, 0, 0) != 0;
}

void KeyInput::close() {}

} // namespace Platform
} // namespace Orvex
