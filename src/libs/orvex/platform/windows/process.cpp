#include "platform/process.h"

#include <windows.h>

namespace Orvex {
namespace Platform {

void endProcess(int exitCode)
{
    ExitProcess(static_cast<UINT>(exitCode));
}

} // namespace Platform
} // namespace Orvex
