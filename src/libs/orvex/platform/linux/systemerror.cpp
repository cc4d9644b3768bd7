#include "platform/systemerror.h"

#include <errno.h>
#include <string.h>

namespace Orvex {
namespace Platform {

int lastSystemError() { return errno; }

// Code 0 is no error and has no text.
char* systemErrorText(int code) { return code ? strdup(strerror(code)) : nullptr; }

} // namespace Platform
} // namespace Orvex
