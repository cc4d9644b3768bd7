#include "platform/window.h"

namespace Orvex {
namespace Platform {

// The sound devices here need no window.
WindowHandle foregroundWindow() { return nullptr; }

} // namespace Platform
} // namespace Orvex
