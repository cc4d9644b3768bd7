#include "platform/keyinput.h"

#include <windows.h>

namespace Orvex {
namespace Platform {

// Ctrl-C, Ctrl-Break and closing the console reach the program through this handler, on a
// thread of their own; they count as ESC.
static volatile LONG consoleStop = 0;
// Set once the program has gone its way out and no longer tests the key.
static HANDLE programDone = nullptr;

static BOOL WINAPI takeConsoleControl(DWORD event)
{
    InterlockedExchange(&consoleStop, 1);
    // For a closed console (or a logoff, a shutdown) the system ends the process as soon as
    // the handler returns, or after its grace period: hold it until the program is done.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(programDone, INFINITE);
    return TRUE;
}

// GetAsyncKeyState needs nothing set up and nothing given back, but its "pressed since the
// last call" bit may still hold a press made before the program started, in any program: one
// call now clears it, so that only an ESC pressed from here on counts. The console's handler
// is installed once per process.
KeyInput::KeyInput()
{
    GetAsyncKeyState(VK_ESCAPE);
    if (programDone) {
        ResetEvent(programDone);
        return;
    }
    programDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(takeConsoleControl, TRUE);
}

KeyInput::~KeyInput() { close(); }

// Any non-zero state counts: the key is down now, or was pressed since the previous test.
bool KeyInput::escapePressed()
{
    return GetAsyncKeyState(VK_ESCAPE) != 0 || InterlockedCompareExchange(&consoleStop, 0, 0) != 0;
}

void KeyInput::close()
{
    if (programDone)
        SetEvent(programDone);
}

int KeyInput::readTyped(unsigned char*, int) { return 0; }

} // namespace Platform
} // namespace Orvex
