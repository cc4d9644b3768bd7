#pragma once
// The last stage of every chain: soft saturation, three-band equaliser, sends into the six
// bus inputs, volume. Pan is applied by the engine through leftGain and rightGain.
#include "liborvex/effects/effectbase.h"
#include "liborvex/effects/mixfunctions.h"
#include "liborvex/track/nodedescription.h"

ORVEX_BEGIN

class ChannelMix : public EffectBase {
public:
    ChannelMix();
    void process(int frameCount) override;
    void updateEqualizer();
    void updatePan();

    // The track record: exactly the 14 floats from drive to sends, in member order. No
    // controller reaches them: they keep the values the track gives them.
    static const NodeDescription description;

    // Read by process.
    float drive;
    float volume;
    // Read when the node is loaded, by updateEqualizer.
    float lowGain;      // dB
    float highGain;     // dB
    float midGain;      // dB
    float midFrequency; // fraction of the sample rate
    float midBandwidth; // fraction of the sample rate
    // Read when the node is loaded, by updatePan.
    float pan;
    // Read by process.
    float sends[busCount];

    // Derived when the node is loaded, and state.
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
