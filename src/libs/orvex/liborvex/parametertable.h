#pragma once
// The controller routing table: entry n says, per instrument channel, which parameter
// controller n sets and how a value 0..127 maps onto it.
#include "liborvex/constants.h"

ORVEX_BEGIN

constexpr int parameterTableSize = 160;

struct PatchRecord;

struct ParameterDestination {
    void* targets[instrumentChannelCount]; // a float, or an int when integerTarget; null = nothing
    float minimum;
    float maximum;
    float range;
    bool integerTarget;
    int curve; // 0 linear; 1, 2, 3 curves; any other value acts as 0

    void configure(float minimum, float maximum, bool integerTarget, int curve = 0);
    void configureForAllChannels(float minimum, float maximum, float* target);
    // Maps the controller value 0..127 through range, minimum and curve and writes it to
    // instrument channel `channel`'s target, when it has one.
    void apply(int channel, int value) const;
};

// Empties the table, then aims the patch controllers (entries 0..35) at each instrument
// channel's patch.
void resetParameterTable(ParameterDestination* table, PatchRecord* const patches[instrumentChannelCount]);

ORVEX_END
