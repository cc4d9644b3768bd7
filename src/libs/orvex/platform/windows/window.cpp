#include "platform/window.h"

#include <windows.h>

namespace Orvex {
namespace Platform {

// Normally the console the program was started from. Without a foreground window (started
// hidden, or with the focus nowhere) DirectSound still needs a window to cooperate with: the
// desktop's.
WindowHandle foregroundWindow()
{
    HWND window = GetForegroundWindow();
    if (!window)
        window = GetDesktopWindow();
    return reinterpret_cast<WindowHandle>(window);
}

} // namespace Platform
} // namespace Orvex
