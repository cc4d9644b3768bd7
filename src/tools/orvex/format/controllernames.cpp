/*
 * Turns the controller names written in a source's music into controller numbers. addNode() fills
 * a table of LABEL.PARAMETER names, and number() tries the ccN form, then the patch controllers,
 * then that table. A chain therefore has to be added before the music that names its controllers
 * is read; a dotted name not found by then ends in source.fail with suggestions drawn from
 * names().
 */
#include "format/controllernames.h"

#include <cctype>

#include "format/didyoumean.h"

namespace OrvexTool {

void ControllerNames::addNode(const std::string& label, const NodeKind& kind, int firstController)
{
    if (firstController == maxControllerIndex)
        return;
    for (int p = 0; p < kind.controllerCount; ++p) {
        auto inserted = nodeControllerNumbers.emplace(label + "." + kind.controllers[p], firstController + p);
        // The entry stays as -1 instead of being erased, so that number() can tell an ambiguous
        // label from an unknown one.
        if (!inserted.second)
            inserted.first->second = -1;
    }
}

int ControllerNames::number(const Line& line, const Token& token, const std::string& name) const
{
    // The digit after "cc" decides: cc7 is read as the integer 7, while a name such as ccx goes on
    // to the patch names.
    if (name.compare(0, 2, "cc") == 0 && name.size() > 2 && std::isdigit(static_cast<unsigned char>(name[2])))
        return static_cast<int>(
            source.integer(line, Token{name.substr(2), token.column}, 0, controllerCount - 1, "controller"));
    int patchController = patchControllerFromName(name.c_str());
    if (patchController >= 0 || name.find('.') == std::string::npos)
        return patchController;
    auto found = nodeControllerNumbers.find(name);
    if (found == nodeControllerNumbers.end())
        source.fail(line, token, "no controller for \"" + name + "\" (a node parameter needs its chain earlier in "
                                 "the source and \"controllers N\" on its node)" + didYouMean(name, names()));
    if (found->second < 0)
        source.fail(line, token, "the label in \"" + name + "\" names nodes of two chains; give the controller number");
    return found->second;
}

std::vector<std::string> ControllerNames::names() const
{
    std::vector<std::string> known;
    for (int c = 0; c < patchControllerCount; ++c)
        known.push_back(patchControllerName(c));
    for (const auto& node : nodeControllerNumbers)
        known.push_back(node.first);
    return known;
}

} // namespace OrvexTool
