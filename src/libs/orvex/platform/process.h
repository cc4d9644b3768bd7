#pragma once
// Ending the process at once: no exit handlers, no teardown of what is still running.

namespace Orvex {
namespace Platform {

[[noreturn]] void endProcess(int exitCode);

} // namespace Platform
} // namespace Orvex
