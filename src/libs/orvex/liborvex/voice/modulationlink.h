#pragma once
// A routing entry of a voice resolved to where its source value and its depth live, and the
// two ways a voice combines a list of them each sample.
#include "liborvex/fixedsizelist.h"

ORVEX_BEGIN

struct ModulationLink {
    const float* source;
    const float* depth;
};

using RoutingList = FixedSizeList<ModulationLink>;

// start + the source x depth terms, in list order, rounded after every entry.
inline float routingSum(const RoutingList& list, float start)
{
    float sum = start;
    const ModulationLink* link = list.data();
    for (int i = 0; i < list.Size(); i++)
        sum = sum + *link[i].source * *link[i].depth;
    return sum;
}

// The product of the source x depth terms, in list order, from 1.
inline float routingProduct(const RoutingList& list)
{
    float product = 1.0f;
    const ModulationLink* link = list.data();
    for (int i = 0; i < list.Size(); i++)
        product = product * (*link[i].source * *link[i].depth);
    return product;
}

// A voice's lists as one sample reads them: whether a list has entries, its sum from a start
// and its product, computed from the lists at the moment they are asked for.
struct LiveLists {
    const RoutingList* routing;
    bool has(int target) const { return !routing[target].isEmpty(); }
    float sum(int target, float start) const { return routingSum(routing[target], start); }
    float product(int target) const { return routingProduct(routing[target]); }
};

ORVEX_END
