// Fuzz target: a track source compiled into a block. Any text must give a block or a
// SourceError, never a crash, a leak, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/sourcecompiler.h"
#include "format/trackblock.h"

using namespace OrvexTool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> warnings;
    try {
        writeBlock(compileSource(text, "fuzz.orvex", &warnings));
    } catch (const SourceError&) {
    }
    return 0;
}
