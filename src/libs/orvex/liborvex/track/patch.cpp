#include "liborvex/track/patch.h"

#include <string.h>

#include "liborvex/track/patchdescription.h"

ORVEX_BEGIN

PatchRecord::PatchRecord()
{
    // The description covers every byte of the record, padding included.
    unsigned char* record = reinterpret_cast<unsigned char*>(this);
    for (const PatchFieldDescription& field : patchFieldDescriptions) {
        unsigned char* at = record + field.offset;
        if (field.kind == PatchFieldKind::Float) {
            *reinterpret_cast<float*>(at) = field.defaultValue;
        } else if (field.kind == PatchFieldKind::Flag) {
            *at = static_cast<unsigned char>(field.defaultValue);
        } else if (field.kind == PatchFieldKind::Padding) {
            memset(at, 0, static_cast<size_t>(field.size));
        } else {
            *reinterpret_cast<int*>(at) = static_cast<int>(field.defaultValue);
        }
    }
}

ORVEX_END
