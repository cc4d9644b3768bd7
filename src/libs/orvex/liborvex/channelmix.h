#pragma once
// The last stage of every chain: soft saturation, three-band equaliser, sends into the six
// bus inputs, volume. Pan is applied by the engine through leftGain and rightGain.
#include "liborvex/effectbase.h"
#include "liborvex/mixfunctions.h"

ORVEX_BEGIN

class ChannelMix : public EffectBase {
public:
    ChannelMix();
    void process(int frameCount) override;
    void updateEqualizer();
    void updatePan();

    // The track's mix record covers exactly these 14 floats, in this order.
    float drive;
    float volume;
    float lowGain;      // dB
    float highGain;     // dB
    float midGain;      // dB
    float midFrequency; // fraction of the sample rate
    float midBandwidth; // fraction of the sample rate
    float pan;
    float sends[busCount];

    float leftGain;
    float rightGain;

    // The six bus inputs (the output blocks of channels 16..21) the sends add into; the
    // Synth sets them when it wires its nodes.
    float* busInputs[busCount];

    bool highEnabled;
    bool midEnabled;
    bool lowEnabled;

    struct Shelf {
        float K, V, H, c;
    };
    struct Peak {
        float c, t, V, H, d;
    };
    Shelf high;
    Peak mid;
    Shelf low;

    float midX1, midX2, midY1, midY2;
    float highState;
    float lowState;
};

ORVEX_END
