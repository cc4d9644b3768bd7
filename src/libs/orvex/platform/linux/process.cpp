#include "platform/process.h"

#include <unistd.h>

namespace Orvex {
namespace Platform {

void endProcess(int exitCode) { _exit(exitCode); }

} // namespace Platform
} // namespace Orvex
