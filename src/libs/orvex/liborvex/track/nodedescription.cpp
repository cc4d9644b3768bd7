/*
 * Binds a node's controllers to consecutive parameter table entries, each pointing straight at a
 * float inside the node object.
 */
#include "liborvex/track/nodedescription.h"

#include "liborvex/effects/effectbase.h"

ORVEX_BEGIN

void registerControllers(ParameterDestination* table, EffectBase& node, const NodeDescription& description)
{
    ParameterDestination* entry = table + node.firstControllerIndex;
    for (int k = 0; k < description.controllerCount; k++) {
        const NodeController& controller = description.controllers[k];
        float* parameter = &fieldOf(node, description.fields[controller.field]);
        entry[k].configureForAllChannels(controller.minimum, controller.maximum, parameter);
        // Set after configureForAllChannels, which resets the curve to 0.
        entry[k].curve = controller.curve;
    }
}

ORVEX_END
