/*
 * Picks one input port from the system's list, by number or by a part of its name, and throws when
 * the choice is not unique.
 */
#include "midiportinput.h"

#include <algorithm>
#include <cctype>

namespace OrvexTool {

namespace {

std::string lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

size_t choosePort(const std::vector<std::string>& names, const std::string& port)
{
    const std::string what = "MIDI port \"" + port + "\"";
    if (names.empty())
        throw MidiPortError(what + ": the system lists no MIDI input ports");
    // At most five digits count as a port number; a longer run of digits is looked for in the
    // names.
    if (port.find_first_not_of("0123456789") == std::string::npos && port.size() < 6) {
        size_t number = std::stoul(port);
        if (number >= names.size())
            throw MidiPortError(what + ": no such port; the ports are 0.." + std::to_string(names.size() - 1) +
                                " (orvex midi-ports lists them)");
        return number;
    }
    // Collects every match, so that a part shared by two names is refused rather than settled by
    // list order.
    std::vector<size_t> found;
    for (size_t i = 0; i < names.size(); ++i)
        if (lower(names[i]).find(lower(port)) != std::string::npos)
            found.push_back(i);
    if (found.empty())
        throw MidiPortError(what + ": no input port has that name (orvex midi-ports lists them)");
    if (found.size() > 1)
        throw MidiPortError(what + ": " + std::to_string(found.size()) + " ports have that in their names, \"" +
                            names[found[0]] + "\" and \"" + names[found[1]] + "\"; give more of one name, or its number");
    return found[0];
}

} // namespace OrvexTool
