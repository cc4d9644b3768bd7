#pragma once
// Results of the sound operations: 0 for success, otherwise the system's error code: on
// Windows DirectSound's HRESULT, elsewhere a negative code as ALSA reports them (a negated
// errno value or one of ALSA's own codes).

namespace Orvex {
namespace Platform {

// The code's symbolic name ("DSERR_NODRIVER", "EPIPE").
const char* soundErrorName(int code);
// A sentence describing the code.
const char* soundErrorDescription(int code);

} // namespace Platform
} // namespace Orvex
