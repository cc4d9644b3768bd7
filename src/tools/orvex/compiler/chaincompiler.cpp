/*
 * Compiles the lines of one chain block into the node records of a ChainSection. compileChain()
 * feeds the lines in order to a ChainReader, which appends a node when a line begins with a node
 * type and applies the words that follow to the newest node. Inputs may name nodes further down,
 * so they are only noted while reading. finish() must therefore come last: it turns them into node
 * indices, checks how the nodes are arranged and returns the index of each label.
 */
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
    // The cast is needed because isalpha is undefined for negative char values. A value that is
    // spelled with letters is not taken for a label.
    return (std::isalpha(static_cast<unsigned char>(second[0])) || second[0] == '_') &&
           !isQuantityValue(second, Quantity::Plain);
}

// Reads the lines of one chain block into its section. A line that starts with a node type
// begins a node (TYPE LABEL); the words after it, and on the lines up to the next node, set
// that node: "<- INPUT", "controllers N" or a parameter and its value.
class ChainReader {
public:
    ChainReader(const SourceText& source, int channel, ChainSection& chain)
        : source(source), channel(channel), chain(chain)
    {
    }

    void read(const Line& line)
    {
        SourceText::Cursor in{source, line, 0};
        // A node type at the head of a line wins over a parameter of the same name. Otherwise the
        // line continues the last node, unless there is none or the line looks like TYPE LABEL
        // with an unknown first word. So "foo bar" is reported as an unknown node type, while "foo
        // 0.5" goes on to parameter() and is reported as an unknown parameter.
        if (const NodeKind* kind = nodeKindByWord(in.peek().text.c_str()))
            startNode(in, *kind);
        else if (chain.nodes.empty() ||
                 (startsANode(line) && !findSetting(in.peek().text) &&
                  nodeParameterIndex(*nodeKindByType(chain.nodes.back().type), in.peek().text.c_str()) < 0))
            failNoType(in);
        // One line can hold several settings; each reader consumes its own values and leaves the
        // cursor on the next name.
        while (!in.atEnd()) {
            const Token& name = in.next("");
            const Setting* setting = findSetting(name.text);
            if (setting)
                (this->*setting->read)(in, name);
            else
                parameter(in, name);
        }
    }

    // Resolves the inputs, now that every label is known, and checks what each node takes.
    std::map<std::string, size_t> finish();

private:
    // A word accepted in every type of node, with the method that reads what follows it. read()
    // looks here before it tries the node's own parameters.
    struct Setting {
        const char* word;
        void (ChainReader::*read)(SourceText::Cursor& in, const Token& word);
    };
    static const Setting settings[];
    static const Setting* findSetting(const std::string& word);

    void startNode(SourceText::Cursor& in, const NodeKind& kind);
    [[noreturn]] void failNoType(SourceText::Cursor& in);
    void input(SourceText::Cursor& in, const Token& arrow);
    void controllers(SourceText::Cursor& in, const Token& word);
    void parameter(SourceText::Cursor& in, const Token& name);
    void sends(SourceText::Cursor& in, const Token& name, const NodeKind& kind, NodeRecord& node);
    size_t inputIndex(const Line& line, const Token& token) const;

    const SourceText& source;
    int channel;
    ChainSection& chain;
    // Label to index in chain.nodes.
    std::map<std::string, size_t> labels;
    // Per node: the parameters set, the line that starts it, whether its controllers are given.
    std::vector<std::set<int>> assigned;
    std::vector<const Line*> nodeLines;
    std::vector<bool> controllersGiven;
    // An input whose target is not looked up yet. The line and token are kept for the lookup and
    // for placing an error, so both pointers must stay valid until finish().
    struct PendingInput {
        size_t node;
        const Line* line;
        const Token* token;
    };
    std::vector<PendingInput> pending;
};

const ChainReader::Setting ChainReader::settings[] = {
    {"<-", &ChainReader::input},
    {"controllers", &ChainReader::controllers},
};

const ChainReader::Setting* ChainReader::findSetting(const std::string& word)
{
    for (const Setting& setting : settings)
        if (word == setting.word)
            return &setting;
    return nullptr;
}

void ChainReader::startNode(SourceText::Cursor& in, const NodeKind& kind)
{
    const Line& line = in.line;
    const Token& typeToken = in.next("");
    if (chain.nodes.size() >= maxChainNodes)
        source.fail(line, typeToken, "more than 64 nodes in chain " + std::to_string(channel));
    const Token& label = in.next("a label for the node");
    const std::string& l = label.text;
    if (!(std::isalpha(static_cast<unsigned char>(l[0])) || l[0] == '_') ||
        l.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
        source.fail(line, label, "expected a label (a letter, then letters, digits or _), found \"" + l + "\"");
    // The node is not appended yet, so the current size is the index it will get: the third node's
    // label maps to 2. emplace inserts nothing when the label is already there.
    if (!labels.emplace(l, chain.nodes.size()).second)
        source.fail(line, label, "the label \"" + l + "\" is used twice in chain " + std::to_string(channel));
    NodeRecord node;
    node.type = kind.type;
    // A channel node takes the chain's own channel unless a parameter names another.
    if (kind.type == Orvex::nodeChannel)
        node.channelIndex = static_cast<uint8_t>(channel);
    // Every float starts at its default, in parameter order, so a parameter's index is also its
    // place in parameterBits.
    for (int p = 0; p < kind.floatCount; ++p)
        node.parameterBits.push_back(floatBits(kind.defaults[p]));
    // These four grow together, so that one index serves them all.
    chain.nodes.push_back(node);
    assigned.emplace_back();
    nodeLines.push_back(&line);
    controllersGiven.push_back(false);
}

// The first line of a chain, or a line that starts a node (TYPE LABEL), with no node type.
void ChainReader::failNoType(SourceText::Cursor& in)
{
    const std::string& word = in.peek().text;
    const std::string types = nameList(nodeWords());
    source.fail(in.line, in.peek(),
                (chain.nodes.empty() ? "expected a node type (" + types + "), found \"" + word + "\""
                                     : "unknown node type \"" + word + "\" (" + types + ")") +
                    didYouMean(word, nodeWords()));
}

void ChainReader::input(SourceText::Cursor& in, const Token&)
{
    NodeRecord& node = chain.nodes.back();
    const Token& input = in.next("an input (a label or a node index)");
    if (node.inputs.size() >= 255)
        source.fail(in.line, input, "more than 255 inputs");
    // The 0 holds the place until finish() writes the real index. It is pushed together with the
    // pending entry, which keeps the two in step.
    node.inputs.push_back(0);
    pending.push_back({chain.nodes.size() - 1, &in.line, &input});
}

void ChainReader::controllers(SourceText::Cursor& in, const Token& word)
{
    const size_t n = chain.nodes.size() - 1;
    if (controllersGiven[n])
        source.fail(in.line, word, "controllers is set twice");
    controllersGiven[n] = true;
    const Token& value = in.next("the first controller 0..128");
    chain.nodes[n].firstControllerIndex =
        static_cast<uint8_t>(source.integer(in.line, value, 0, maxControllerIndex, "first controller"));
}

void ChainReader::parameter(SourceText::Cursor& in, const Token& name)
{
    const Line& line = in.line;
    const size_t n = chain.nodes.size() - 1;
    NodeRecord& node = chain.nodes[n];
    const NodeKind& kind = *nodeKindByType(node.type);
    int p = nodeParameterIndex(kind, name.text.c_str());
    if (p < 0) {
        std::vector<std::string> words(kind.parameters.begin(), kind.parameters.end());
        for (const Setting& setting : settings)
            words.push_back(setting.word);
        source.fail(line, name,
                    "a " + std::string(kind.word) + " node has no parameter \"" + name.text + "\"" +
                        didYouMean(name.text, words));
    }
    // "sends" counts as one parameter however many levels follow, so a second "sends" on the same
    // node is refused.
    if (!assigned[n].insert(p).second)
        source.fail(line, name, name.text + " is set twice");
    // A channel node's value is an integer kept in channelIndex, not in parameterBits.
    if (kind.type == Orvex::nodeChannel) {
        node.channelIndex = static_cast<uint8_t>(
            source.integer(line, in.next("a channel index 0..21"), 0, channelCount - 1, "channel index"));
    } else if (kind.type == Orvex::nodeChannelMix && p == mixSendsIndex()) {
        sends(in, name, kind, node);
    } else {
        const Token& value = in.next("a value");
        node.parameterBits[p] =
            quantityValue(source, line, value, nodeParameterQuantity(kind.word, name.text), name.text);
        warnOutsideLimits(source, line, value, name.text, node.parameterBits[p], nodeParameterLimits(kind, p));
    }
}

// "sends" takes up to six levels, the buses' in order.
void ChainReader::sends(SourceText::Cursor& in, const Token& name, const NodeKind& kind, NodeRecord& node)
{
    int count = 0;
    const Quantity level = nodeParameterQuantity(kind.word, name.text);
    // Stops at the first word that is not a level, which read() then takes as the next setting.
    // With two levels given, the first two buses are set and the others keep their defaults.
    while (!in.atEnd() && count < mixSendCount && isQuantityValue(in.peek().text, level)) {
        uint32_t bits = quantityValue(source, in.line, in.peek(), level, name.text);
        warnOutsideLimits(source, in.line, in.peek(), name.text, bits,
                          nodeParameterLimits(kind, mixSendsIndex() + count));
        node.parameterBits[mixSendsIndex() + count++] = bits;
        in.next("");
    }
    // The result is dropped; the call is made for the error it raises on a word that is not a
    // level.
    if (count == 0)
        quantityValue(source, in.line, in.next("send levels"), level, "a send level");
}

size_t ChainReader::inputIndex(const Line& line, const Token& token) const
{
    const std::string& t = token.text;
    size_t index;
    // A label cannot begin with a digit, so the first character settles which form this is.
    if (t[0] >= '0' && t[0] <= '9')
        index = static_cast<size_t>(source.integer(line, token, 0, 255, "a node index"));
    else {
        auto found = labels.find(t);
        if (found == labels.end())
            source.fail(line, token, "no node \"" + t + "\" in chain " + std::to_string(channel));
        index = found->second;
    }
    // Matters for a typed index: in a chain of three nodes, 2 is the last one accepted.
    if (index >= chain.nodes.size())
        source.fail(line, token, "chain " + std::to_string(channel) + " has no node " + std::to_string(index));
    return index;
}

std::map<std::string, size_t> ChainReader::finish()
{
    for (const PendingInput& input : pending) {
        // The slot is the number of earlier pending inputs of the same node. If the pending
        // entries belong to nodes 0, 1 and 1, the third fills slot 1 of node 1.
        size_t slot = 0;
        for (const PendingInput& other : pending) {
            if (&other == &input)
                break;
            if (other.node == input.node)
                ++slot;
        }
        chain.nodes[input.node].inputs[slot] = static_cast<uint8_t>(inputIndex(*input.line, *input.token));
    }
    for (size_t n = 0; n < chain.nodes.size(); ++n) {
        const NodeRecord& node = chain.nodes[n];
        std::string word = nodeKindByType(node.type)->word;
        // A channel node is a source and takes no input; the other types take one. Too many inputs
        // is an error, but a missing one only draws a warning and the chain still compiles.
        size_t wanted = node.type == Orvex::nodeChannel ? 0 : 1;
        if (node.inputs.size() > wanted)
            source.fail(*nodeLines[n], nodeLines[n]->tokens[0],
                        "a " + word + " node takes " + (wanted ? "one input (<- LABEL)" : "no input"));
        if (node.inputs.size() < wanted)
            source.warn(*nodeLines[n], nodeLines[n]->tokens[0],
                        "a " + word + " node without its input (<- LABEL) fails as the engine renders its first block");
    }
    // A chain with no nodes passes.
    if (!chain.nodes.empty() && chain.nodes[0].type != Orvex::nodeChannelMix)
        source.fail(*nodeLines[0], nodeLines[0]->tokens[0], "the first node of a chain must be its mix node");
    return labels;
}

} // namespace

// Reads the lines after start and before end; the line at start itself is skipped. The chain must
// arrive without nodes, because the reader's per-node lists begin empty and are indexed alongside
// chain.nodes.
std::map<std::string, size_t> compileChain(const SourceText& source, const std::vector<Line>& lines, size_t start,
                                           size_t end, int channel, ChainSection& chain)
{
    ChainReader reader(source, channel, chain);
    for (size_t i = start + 1; i < end; ++i)
        reader.read(lines[i]);
    return reader.finish();
}

} // namespace OrvexTool
