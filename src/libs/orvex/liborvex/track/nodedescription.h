#pragma once
// How a node's track record and its controllers map onto the node's members. Every node
// class with a parameter record keeps one constant description beside it, and the node
// registry (effects/noderegistry.h) lists them all: the loader reads a record by walking its
// fields, registerParameters enters the controllers, and the orvex tool takes the source
// words, labels and names of the record's values from it.
//
// A field is located by its byte offset in the node class, so nested members (a filter's
// cutoff) and array elements (the mix's sends) are reached like plain ones. Every node
// derives from EffectBase alone, so a node and its EffectBase part start at one address.
#include <stddef.h>

#include "liborvex/track/parametertable.h"

ORVEX_BEGIN

class EffectBase;

constexpr float anyValue = 3.40282347e38f; // the largest float: a field without a known limit

// One float of a node's track record, in record order.
struct NodeField {
    const char* name; // as track sources write it
    size_t offset;    // of the float in the node object
    // Finite values outside lowest..highest are known to make the node's output non-finite
    // (NaN or infinity, which the reverbs and echoes then keep for good); orvex compile warns
    // about them. Inside the range every value is played as it is.
    float lowest = -anyValue;
    float highest = anyValue;
};

// One controller of a node: the k-th entry of a node's list is table entry
// firstControllerIndex + k, a float target on all 16 instrument channels.
struct NodeController {
    int field; // the parameter, as an index into the node's fields
    float minimum;
    float maximum;
    int curve; // 0 linear, 3 cubic (the delay time); see ParameterDestination
};

struct NodeDescription {
    int type;          // the node type code of the record
    const char* word;  // the type as track sources write it
    const char* label; // the label orvex dump gives the first node of the type in a chain
    const NodeField* fields;
    int fieldCount;
    const NodeController* controllers;
    int controllerCount;
    EffectBase* (*create)(); // a new node with its construction values; null for the mix node,
                             // which the engine owns
    void (*derive)(EffectBase& node); // what the node derives from the values just read; may be null
};

template <typename Node>
EffectBase* createNode()
{
    return new Node();
}

// The description of an effect node class, with its counts taken from the two tables.
template <typename Node, int fieldCount, int controllerCount>
constexpr NodeDescription describeEffect(int type, const char* word, const char* label,
                                         const NodeField (&fields)[fieldCount],
                                         const NodeController (&controllers)[controllerCount],
                                         void (*derive)(EffectBase& node) = nullptr)
{
    return {type, word, label, fields, fieldCount, controllers, controllerCount, createNode<Node>, derive};
}

inline float& fieldOf(EffectBase& node, const NodeField& field)
{
    return *reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&node) + field.offset);
}

// Enters the description's controllers at firstControllerIndex upward, each reaching the
// parameter of this node on every instrument channel.
void registerControllers(ParameterDestination* table, EffectBase& node, const NodeDescription& description);

ORVEX_END
