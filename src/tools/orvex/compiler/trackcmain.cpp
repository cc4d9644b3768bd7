// orvex-trackc: the track compiler alone, for the build. It compiles a track source into a
// track block and writes it as a C++ source of the embedded track: the block's bytes, then
// its length as a little-endian u32. It does not embed a track itself, so the build can
// make it before the embedded track exists.
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/sourcecompiler.h"
#include "format/trackblock.h"
#include "format/trackfile.h"

using namespace OrvexTool;

namespace {

std::string embeddedSource(const std::vector<unsigned char>& block, const std::string& sourceName)
{
    std::vector<unsigned char> bytes = block;
    uint32_t length = static_cast<uint32_t>(block.size());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(length >> (8 * i)));
    std::string out = "// Compiled by orvex-trackc from " + sourceName +
        ".\n"
        "#include \"embedded/embeddedtrack.h\"\n\n"
        "namespace Orvex {\n\n"
        "extern const unsigned char embeddedTrack[] = {";
    char text[16];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(text, sizeof text, "%s%u,", i % 20 ? "" : "\n    ", bytes[i]);
        out += text;
    }
    out += "\n};\n\n"
           "unsigned int embeddedTrackLength()\n{\n"
           "    const unsigned char* at = embeddedTrack + " +
        std::to_string(block.size()) +
        ";\n"
        "    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<unsigned int>(at[3]) << 24;\n"
        "}\n\n"
        "} // namespace Orvex\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: orvex-trackc SOURCE TRACK EMBEDDED.cpp\n", stderr);
        return 2;
    }
    try {
        std::vector<unsigned char> text = readWholeFile(argv[1]);
        std::vector<std::string> warnings;
        std::vector<unsigned char> block =
            writeBlock(compileSource(std::string(text.begin(), text.end()), argv[1], &warnings));
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "orvex-trackc: %s\n", warning.c_str());
        OutputFile track(argv[2]);
        track.write(block.data(), block.size());
        track.commit();
        std::string source = embeddedSource(block, argv[1]);
        OutputFile embedded(argv[3]);
        embedded.write(source.data(), source.size());
        embedded.commit();
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "orvex-trackc: %s\n", fault.what());
        return 1;
    }
    return 0;
}
