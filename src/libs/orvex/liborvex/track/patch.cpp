/*
 * Constructs a patch record by clearing it and then writing the tabulated non-zero defaults at
 * their byte offsets.
 */
#include "liborvex/track/patch.h"

#include <string.h>

#include "liborvex/track/patchdescription.h"

ORVEX_BEGIN

PatchRecord::PatchRecord()
{
    // Zero, padding included, then the construction values that are not.
    memset(static_cast<void*>(this), 0, sizeof(PatchRecord));
    unsigned char* record = reinterpret_cast<unsigned char*>(this);
    // Kinds with named codes take the last branch: osc1Waveform's default 3.0f is stored as the
    // int 3.
    for (const PatchDefault& field : patchDefaults.entries) {
        unsigned char* at = record + field.offset;
        if (field.kind == PatchFieldKind::Float)
            *reinterpret_cast<float*>(at) = field.value;
        else if (field.kind == PatchFieldKind::Flag)
            *at = static_cast<unsigned char>(field.value);
        else
            *reinterpret_cast<int*>(at) = static_cast<int>(field.value);
    }
}

ORVEX_END
