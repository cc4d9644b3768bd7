#include "compiler/chaincompiler.h"

#include <cctype>
#include <set>

#include "format/didyoumean.h"
#include "format/fieldlimits.h"
#include "format/floattext.h"
#include "format/sourceunits.h"

namespace OrvexTool {

namespace {

std::vector<std::string> nodeWords()
{
    std::vector<std::string> words;
    for (const NodeKind& known : nodeKinds())
        words.push_back(known.word);
    return words;
}

// A line that names a node has a label after the type; one that goes on with parameters has
// a value there.
bool startsANode(const Line& line)
{
    if (line.tokens.size() < 2)
        return false;
    const std::string& second = line.tokens[1].text;
    return second != "<-" && (std::isalpha(static_cast<unsigned char>(second[0])) || second[0] == '_') &&
           !isQuantityValue(second, Quantity::Plain);
}

} // namespace

std::map<std::string, size_t> compileChain(const SourceText& source, const std::vector<Line>& lines, size_t start,
                                           size_t end, int channel, ChainSection& chain)
{
    struct PendingInput {
        size_t node;
        const Line* line;
        const Token* token;
    };
    std::vector<PendingInput> pending;
    std::map<std::string, size_t> labels;
    std::vector<std::set<int>> assigned;
    std::vector<const Line*> nodeLines;
    std::vector<bool> controllersGiven;

    for (size_t i = start + 1; i < end; ++i) {
        const Line& line = lines[i];
        SourceText::Cursor in{source, line, 0};
        const NodeKind* kind = nodeKindByWord(in.peek().text.c_str());
        if (kind) {
            const Token& typeToken = in.next("");
            if (chain.nodes.size() >= maxChainNodes)
                source.fail(line, typeToken, "more than 64 nodes in chain " + std::to_string(channel));
            const Token& label = in.next("a label for the node");
            const std::string& l = label.text;
            if (!(std::isalpha(static_cast<unsigned char>(l[0])) || l[0] == '_') ||
                l.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                    std::string::npos)
                source.fail(line, label, "expected a label (a letter, then letters, digits or _), found \"" + l + "\"");
            if (!labels.emplace(l, chain.nodes.size()).second)
                source.fail(line, label, "the label \"" + l + "\" is used twice in chain " + std::to_string(channel));
            NodeRecord node;
            node.type = kind->type;
            if (kind->type == Orvex::nodeChannel)
                node.channelIndex = static_cast<uint8_t>(channel);
            for (int p = 0; p < kind->floatCount; ++p)
                node.parameterBits.push_back(floatBits(kind->defaults[p]));
            chain.nodes.push_back(node);
            assigned.emplace_back();
            nodeLines.push_back(&line);
            controllersGiven.push_back(false);
        } else if (chain.nodes.empty() ||
                   (startsANode(line) &&
                    nodeParameterIndex(*nodeKindByType(chain.nodes.back().type), in.peek().text.c_str()) < 0)) {
            source.fail(line, in.peek(),
                        (chain.nodes.empty() ? "expected a node type (" : "unknown node type \"" + in.peek().text + "\" (") +
                            nameList(nodeWords()) + ")" + (chain.nodes.empty() ? ", found \"" + in.peek().text + "\"" : "") +
                            didYouMean(in.peek().text, nodeWords()));
        }
        size_t n = chain.nodes.size() - 1;
        NodeRecord& node = chain.nodes[n];
        const NodeKind& nodeKind = *nodeKindByType(node.type);
        while (!in.atEnd()) {
            const Token& name = in.next("");
            if (name.text == "<-") {
                const Token& input = in.next("an input (a label or a node index)");
                if (node.inputs.size() >= 255)
                    source.fail(line, input, "more than 255 inputs");
                node.inputs.push_back(0);
                pending.push_back({n, &line, &input});
                continue;
            }
            if (name.text == "controllers") {
                if (controllersGiven[n])
                    source.fail(line, name, "controllers is set twice");
                controllersGiven[n] = true;
                const Token& value = in.next("the first controller 0..128");
                node.firstControllerIndex =
                    static_cast<uint8_t>(source.integer(line, value, 0, maxControllerIndex, "first controller"));
                continue;
            }
            int p = nodeParameterIndex(nodeKind, name.text.c_str());
            if (p < 0) {
                std::vector<std::string> parameters(nodeKind.parameters.begin(), nodeKind.parameters.end());
                parameters.push_back("controllers");
                source.fail(line, name,
                            "a " + std::string(nodeKind.word) + " node has no parameter \"" + name.text + "\"" +
                                didYouMean(name.text, parameters));
            }
            if (!assigned[n].insert(p).second)
                source.fail(line, name, name.text + " is set twice");
            if (nodeKind.type == Orvex::nodeChannel) {
                node.channelIndex = static_cast<uint8_t>(
                    source.integer(line, in.next("a channel index 0..21"), 0, channelCount - 1, "channel index"));
            } else if (nodeKind.type == Orvex::nodeChannelMix && p == mixSendsIndex) {
                int count = 0;
                const Quantity level = nodeParameterQuantity(nodeKind.word, name.text);
                while (!in.atEnd() && count < mixSendCount && isQuantityValue(in.peek().text, level)) {
                    uint32_t bits = quantityValue(source, line, in.peek(), level, name.text);
                    warnOutsideLimits(source, line, in.peek(), name.text, bits,
                                      nodeParameterLimits(nodeKind, mixSendsIndex + count));
                    node.parameterBits[mixSendsIndex + count++] = bits;
                    in.next("");
                }
                if (count == 0)
                    quantityValue(source, line, in.next("send levels"), level, "a send level");
            } else {
                const Token& value = in.next("a value");
                node.parameterBits[p] =
                    quantityValue(source, line, value, nodeParameterQuantity(nodeKind.word, name.text), name.text);
                warnOutsideLimits(source, line, value, name.text, node.parameterBits[p],
                                  nodeParameterLimits(nodeKind, p));
            }
        }
    }

    for (const PendingInput& input : pending) {
        NodeRecord& node = chain.nodes[input.node];
        size_t slot = 0;
        for (const PendingInput& other : pending) {
            if (&other == &input)
                break;
            if (other.node == input.node)
                ++slot;
        }
        const std::string& t = input.token->text;
        size_t index;
        if (t[0] >= '0' && t[0] <= '9')
            index = static_cast<size_t>(source.integer(*input.line, *input.token, 0, 255, "a node index"));
        else {
            auto found = labels.find(t);
            if (found == labels.end())
                source.fail(*input.line, *input.token, "no node \"" + t + "\" in chain " + std::to_string(channel));
            index = found->second;
        }
        if (index >= chain.nodes.size())
            source.fail(*input.line, *input.token,
                        "chain " + std::to_string(channel) + " has no node " + std::to_string(index));
        node.inputs[slot] = static_cast<uint8_t>(index);
    }
    for (size_t n = 0; n < chain.nodes.size(); ++n) {
        const NodeRecord& node = chain.nodes[n];
        std::string word = nodeKindByType(node.type)->word;
        size_t wanted = node.type == Orvex::nodeChannel ? 0 : 1;
        if (node.inputs.size() > wanted)
            source.fail(*nodeLines[n], nodeLines[n]->tokens[0],
                        "a " + word + " node takes " + (wanted ? "one input (<- LABEL)" : "no input"));
        if (node.inputs.size() < wanted)
            source.warn(*nodeLines[n], nodeLines[n]->tokens[0],
                        "a " + word + " node without its input (<- LABEL) fails as the engine renders its first block");
    }
    if (!chain.nodes.empty() && chain.nodes[0].type != Orvex::nodeChannelMix)
        source.fail(*nodeLines[0], nodeLines[0]->tokens[0], "the first node of a chain must be its mix node");
    return labels;
}

} // namespace OrvexTool
