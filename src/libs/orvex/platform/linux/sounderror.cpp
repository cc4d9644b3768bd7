/*
 * Turns a sound error code of either sign into a symbolic name or a sentence.
 */
#include "platform/sounderror.h"

#include <alsa/asoundlib.h>
#include <string.h>

namespace Orvex {
namespace Platform {

const char* soundErrorName(int code)
{
    int error = code < 0 ? -code : code;
    // ALSA's own codes are not errno values, so they are matched before strerrorname_np is asked.
    switch (error) {
    case SND_ERROR_INCOMPATIBLE_VERSION:
        return "SND_ERROR_INCOMPATIBLE_VERSION";
    case SND_ERROR_ALISP_NIL:
        return "SND_ERROR_ALISP_NIL";
    }
    const char* name = strerrorname_np(error);
    return name ? name : "UNKNOWN";
}

const char* soundErrorDescription(int code)
{
    return snd_strerror(code < 0 ? code : -code);
}

} // namespace Platform
} // namespace Orvex
