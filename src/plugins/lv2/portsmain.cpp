// orvex-lv2ports: writes, from a track source, the plugin's Turtle description (the template
// with one control port per controller that the source's music moves on a channel) and the
// C++ table of those ports (controllerports.h), so that both always list the same ports.
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/sourcecompiler.h"
#include "format/trackblock.h"
#include "format/trackfile.h"

using namespace OrvexTool;

namespace {

// The generated ports are numbered on from here without gaps, so indices 0 to 4 belong to the
// ports the template itself lists.
constexpr int firstControllerPort = 5; // after control, notify, left, right and song mode
const char* const portsMarker = "@CONTROLLER_PORTS@";

// What controller `controller` moves: a patch field by its source name, or the parameter of
// the chain node that registers it last (as the engine's table takes them).
std::string controllerName(const TrackBlock& block, int controller)
{
    // Numbers below patchControllerCount are named here and never reach the chain search.
    if (controller < patchControllerCount)
        return patchControllerName(controller);
    // This name stands when no chain node covers the controller.
    std::string name = "controller " + std::to_string(controller);
    // The search covers the chains of all channels, not just the port's own, and goes on after a
    // match, so a later node overwrites the name an earlier one gave.
    for (int k = 0; k < channelCount; ++k) {
        if (!block.hasChain(k))
            continue;
        for (const NodeRecord& node : block.chains[k].nodes) {
            const NodeKind* kind = nodeKindByType(node.type);
            // A node covers a half-open range: with first 40 and a controllerCount of 3 it takes
            // 40 to 42, and controller 41 gets controllers[1]. A first index equal to
            // maxControllerIndex is passed over.
            const int first = node.firstControllerIndex;
            if (kind && first != maxControllerIndex && controller >= first && controller < first + kind->controllerCount)
                name = std::string(kind->word) + " " + kind->controllers[controller - first];
        }
    }
    return name;
}

// Channels count from 0 in the data and from 1 in the text: channel 0 with controller 7 gives the
// symbol ch1_cc7. The default of -1 lies outside the controller values 0 to 127, so an untouched
// port differs from one set to 0.
std::string portText(int index, int channel, int controller, const std::string& name)
{
    const std::string symbol = "ch" + std::to_string(channel + 1) + "_cc" + std::to_string(controller);
    return "    [\n"
           "        a lv2:InputPort , lv2:ControlPort ;\n"
           "        lv2:index " + std::to_string(index) + " ;\n"
           "        lv2:symbol \"" + symbol + "\" ;\n"
           "        lv2:name \"Ch " + std::to_string(channel + 1) + " " + name + " (CC " +
           std::to_string(controller) + ")\" ;\n"
           "        lv2:default -1 ;\n"
           "        lv2:minimum -1 ;\n"
           "        lv2:maximum 127 ;\n"
           "        lv2:portProperty lv2:integer\n"
           "    ]";
}

void write(const std::string& path, const std::string& text)
{
    OutputFile file(path);
    file.write(text.data(), text.size());
    file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: orvex-lv2ports SOURCE TEMPLATE.ttl OUT.ttl OUT.cpp\n", stderr);
        return 2;
    }
    try {
        std::vector<unsigned char> text = readWholeFile(argv[1]);
        std::vector<std::string> warnings;
        TrackBlock block = compileSource(std::string(text.begin(), text.end()), argv[1], &warnings);
        // The set drops repeats and sorts by channel, then controller: events moving (1, 7), (0,
        // 10) and (1, 7) again give (0, 10) at port 5 and (1, 7) at port 6.
        std::set<std::pair<int, int>> moved;
        for (const EventRecord& event : block.events)
            if (event.command == 2 && event.channel < instrumentChannels && event.key < controllerCount &&
                block.hasPatch(event.channel))
                moved.insert({event.channel, event.key});

        std::string ports;
        std::string table = "// Written by orvex-lv2ports from " + std::string(argv[1]) +
                            ".\n#include \"controllerports.h\"\n\nnamespace OrvexPlugin {\n\n"
                            "extern const ControllerPort controllerPorts[] = {\n";
        int index = firstControllerPort;
        // One pass fills both texts, so row i of the table describes port firstControllerPort + i.
        for (const auto& [channel, controller] : moved) {
            // The separator comes before each port, continuing the template's list; with no ports
            // the marker is simply removed.
            ports += " ,\n" + portText(index++, channel, controller, controllerName(block, controller));
            table += "    {" + std::to_string(channel) + ", " + std::to_string(controller) + "},\n";
        }
        table += "};\nextern const int controllerPortCount = " + std::to_string(moved.size()) +
                 ";\n\n} // namespace OrvexPlugin\n";

        std::vector<unsigned char> templateBytes = readWholeFile(argv[2]);
        std::string ttl(templateBytes.begin(), templateBytes.end());
        const size_t at = ttl.find(portsMarker);
        if (at == std::string::npos)
            throw std::runtime_error(std::string(argv[2]) + ": no " + portsMarker + " in the template");
        ttl.replace(at, std::string(portsMarker).size(), ports);
        // Both texts are complete before the first write, so a compile or template error leaves
        // earlier outputs untouched.
        write(argv[3], ttl);
        write(argv[4], table);
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "orvex-lv2ports: %s\n", fault.what());
        return 1;
    }
    return 0;
}
