#pragma once
// The window a program plays on behalf of: the system's window handle where there is one
// (an HWND on Windows), a handle that names no window elsewhere.

namespace Orvex {
namespace Platform {

struct Window;
using WindowHandle = Window*;

// The window in the foreground now (the desktop's when none is); null where the system
// has no such windows.
WindowHandle foregroundWindow();

} // namespace Platform
} // namespace Orvex
