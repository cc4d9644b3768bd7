#include "liborvex/effects/noderegistry.h"

#include "liborvex/effects/channelmix.h"
#include "liborvex/effects/effectcompressor.h"
#include "liborvex/effects/effectdecimator.h"
#include "liborvex/effects/effectdistortion.h"
#include "liborvex/effects/effectreverb.h"
#include "liborvex/effects/effecttapeecho.h"

ORVEX_BEGIN

namespace {

// A channel node's record is one byte, the index of the engine's channel it stands for; it
// has no floats and no controllers, and the engine owns every channel.
const NodeDescription channelDescription = {nodeChannel, "channel", "source", nullptr, 0, nullptr, 0, nullptr, nullptr};

} // namespace

const NodeDescription* const registeredNodes[] = {
    &ChannelMix::description,     &channelDescription,          &EffectDistortion::description,
    &EffectReverb::description,   &EffectTapeEcho::description, &EffectCompressor::description,
    &EffectDecimator::description,
};
const int registeredNodeCount = sizeof registeredNodes / sizeof registeredNodes[0];

const NodeDescription* registeredNode(int type)
{
    for (const NodeDescription* description : registeredNodes)
        if (description->type == type)
            return description;
    return nullptr;
}

ORVEX_END
