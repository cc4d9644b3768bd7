// Fuzz target: a block the engine loads, dumped as a source and compiled again, must come
// back byte for byte (what `orvex dump` then `orvex compile` promise).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/enginerender.h"
#include "compiler/sourcecompiler.h"
#include "format/sourcewriter.h"
#include "format/trackblock.h"

using namespace OrvexTool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        loadFullEngine(data, size);
    } catch (const EngineError&) {
        return 0; // dump takes only what the engine loads
    }
    std::string source = writeSource(readBlock(data, size));
    std::vector<unsigned char> again = writeBlock(compileSource(source, "dump.orvex"));
    if (again != std::vector<unsigned char>(data, data + size)) {
        std::fprintf(stderr, "dump then compile gives %zu bytes other than the %zu-byte block\n", again.size(), size);
        std::abort();
    }
    return 0;
}
