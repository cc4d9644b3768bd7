#include "liborvex/channel.h"

ORVEX_BEGIN

Channel::Channel() : EffectBase(nodeChannel, 0), channelIndex(0) {}

void Channel::process(int) {}

void Channel::noteOn(int, float, int) {}

void Channel::noteOff(int, int) {}

ORVEX_END
