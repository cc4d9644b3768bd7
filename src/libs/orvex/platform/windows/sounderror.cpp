#include "platform/sounderror.h"

#include <windows.h>
#include <dxerr9.h>

namespace Orvex {
namespace Platform {

// The DirectX error-text functions know every DirectSound code by its constant's name.
const char* soundErrorName(int code) { return DXGetErrorString9A(static_cast<HRESULT>(code)); }

const char* soundErrorDescription(int code) { return DXGetErrorDescription9A(static_cast<HRESULT>(code)); }

} // namespace Platform
} // namespace Orvex
