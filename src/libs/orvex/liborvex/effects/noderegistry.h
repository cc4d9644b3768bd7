#pragma once
// Every node type a chain can hold, each by its description: the loader reads node records
// through it, and the orvex tool takes its node kinds, their source words and its messages
// from it. A new node type is its class, its description and one line here.
#include "liborvex/track/nodedescription.h"

ORVEX_BEGIN

// In the order the tool names them: the mix (a chain's first node), the channel, the effects.
extern const NodeDescription* const registeredNodes[];
extern const int registeredNodeCount;

// The description of node type `type`, or null for a code that has no node.
const NodeDescription* registeredNode(int type);

ORVEX_END
