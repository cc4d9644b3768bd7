#pragma once
// The names a track source's music gives controllers: ccN, the patch controllers, and
// LABEL.PARAMETER for the controllers of a chain node.
#include <map>
#include <string>
#include <vector>

#include "format/sourcetext.h"
#include "format/trackfields.h"

namespace OrvexTool {

class ControllerNames {
public:
    explicit ControllerNames(const SourceText& source) : source(source) { }

    // Makes the controllers of a chain node known as LABEL.PARAMETER; a label used in two
    // chains names no controller.
    void addNode(const std::string& label, const NodeKind& kind, int firstController);
    // The controller that a name (ccN, a patch controller or LABEL.PARAMETER) stands for;
    // -1 for a name without a dot that is none of these.
    int number(const Line& line, const Token& token, const std::string& name) const;
    // Every controller name the music knows at this point (for suggestions).
    std::vector<std::string> names() const;

private:
    const SourceText& source;
    std::map<std::string, int> nodeControllerNumbers; // -1: the label is used in two chains
};

} // namespace OrvexTool
