#pragma once
// The system's own errors: the calling thread's last error code and the system's text for a
// code.

namespace Orvex {
namespace Platform {

// The calling thread's last error code (GetLastError on Windows, errno elsewhere).
int lastSystemError();
// The system's text for `code` in a string from malloc, for the caller to free; null when the
// system has none. The text is taken as the system gives it (Windows ends its texts in a
// line break).
char* systemErrorText(int code);

} // namespace Platform
} // namespace Orvex
