#include "platform/systemerror.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

namespace Orvex {
namespace Platform {

int lastSystemError() { return static_cast<int>(GetLastError()); }

// The system's text in the user's default language, copied out of the buffer that
// FormatMessageA allocated.
char* systemErrorText(int code)
{
    char* systemText = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, static_cast<DWORD>(code), 0x400, reinterpret_cast<char*>(&systemText), 0,
                                  nullptr);
    if (length == 0 || !systemText)
        return nullptr;
    char* text = static_cast<char*>(malloc(length + 1));
    if (text) {
        memcpy(text, systemText, length);
        text[length] = '\0';
    }
    LocalFree(systemText);
    return text;
}

} // namespace Platform
} // namespace Orvex
