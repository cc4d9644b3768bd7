#pragma once
// Results of the sound operations: 0 for success, otherwise a negative error code, as ALSA
// reports them (a negated errno value or one of ALSA's own codes).

namespace Orvex {
namespace Platform {

// The code's symbolic name ("EPIPE"), or "UNKNOWN".
const char* soundErrorName(int code);
// A sentence describing the code ("Broken pipe").
const char* soundErrorDescription(int code);

} // namespace Platform
} // namespace Orvex
