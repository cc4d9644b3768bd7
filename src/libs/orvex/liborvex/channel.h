#pragma once
// An instrument channel: walks its event list and plays its notes through voices.
// Bus channels (16..21) never generate sound; their output blocks hold the bus inputs.
#include "liborvex/effectbase.h"

ORVEX_BEGIN

class Channel : public EffectBase {
public:
    Channel();
    void process(int frameCount) override;
    void noteOn(int key, float velocity, int voiceArg);
    void noteOff(int key, int voiceArg);

    unsigned char channelIndex;
};

ORVEX_END
