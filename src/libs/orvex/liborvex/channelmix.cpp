#include "liborvex/channelmix.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

ChannelMix::ChannelMix()
    : EffectBase(nodeChannelMix, 1), drive(1.0f), volume(1.0f), lowGain(0), highGain(0), midGain(0),
      midFrequency(0.5f), midBandwidth(0.05f), pan(0), sends{}, leftGain(0), rightGain(0), busInputs{}, highEnabled(false),
      midEnabled(false), lowEnabled(false), high{}, mid{}, low{}, midX1(0), midX2(0), midY1(0), midY2(0),
      highState(0), lowState(0)
{
    updateEqualizer();
    updatePan();
}

namespace {

// Above 770 dB a band's linear gain 10^(dB / 20) overflows the float range.
const NodeField mixFields[] = {
    {"drive", offsetof(ChannelMix, drive)},
    {"volume", offsetof(ChannelMix, volume)},
    {"lowGain", offsetof(ChannelMix, lowGain), -anyValue, 770.0f},
    {"highGain", offsetof(ChannelMix, highGain), -anyValue, 770.0f},
    {"midGain", offsetof(ChannelMix, midGain), -anyValue, 770.0f},
    {"midFrequency", offsetof(ChannelMix, midFrequency)},
    {"midBandwidth", offsetof(ChannelMix, midBandwidth)},
    {"pan", offsetof(ChannelMix, pan)},
    // Track sources write the six sends as one list.
    {"sends", offsetof(ChannelMix, sends[0])},
    {"sends", offsetof(ChannelMix, sends[1])},
    {"sends", offsetof(ChannelMix, sends[2])},
    {"sends", offsetof(ChannelMix, sends[3])},
    {"sends", offsetof(ChannelMix, sends[4])},
    {"sends", offsetof(ChannelMix, sends[5])},
};

void deriveMix(EffectBase& node)
{
    ChannelMix& mix = static_cast<ChannelMix&>(node);
    mix.updateEqualizer();
    mix.updatePan();
}

} // namespace

// The engine owns the 22 mix nodes, so the description creates none.
const NodeDescription ChannelMix::description = {
    nodeChannelMix, mixFields, sizeof mixFields / sizeof mixFields[0], nullptr, 0, nullptr, deriveMix};

static bool bandEnabled(float gainDb) { return gainDb < -0.001f || gainDb > 0.001f; }

static float decibelsToGain(float gainDb) { return fpow(10.0f, gainDb / 20.0f); }

void ChannelMix::updateEqualizer()
{
    highEnabled = bandEnabled(highGain);
    midEnabled = bandEnabled(midGain);
    lowEnabled = bandEnabled(lowGain);

    high.K = 1.1495411f; // tan(pi * 12000 / 44100)
    high.V = decibelsToGain(highGain);
    high.H = (high.V - 1.0f) / 2.0f;
    if (highGain > 0)
        high.c = (high.K - 1.0f) / (high.K + 1.0f);
    else {
        float vk = high.V * high.K;
        high.c = (vk - 1.0f) / (vk + 1.0f);
    }

    mid.t = ftan(midBandwidth * 3.1415927f);
    mid.V = decibelsToGain(midGain);
    mid.H = (mid.V - 1.0f) / 2.0f;
    mid.d = -fcos(midFrequency * 6.2831855f);
    if (midGain > 0)
        mid.c = (mid.t - 1.0f) / (mid.t + 1.0f);
    else
        mid.c = (mid.t - mid.V) / (mid.t + mid.V);
    mid.d = (1.0f - mid.c) * mid.d;

    low.K = 0.005699096f; // tan(pi * 80 / 44100)
    low.V = decibelsToGain(lowGain);
    low.H = (low.V - 1.0f) / 2.0f;
    if (lowGain > 0)
        low.c = (low.K - 1.0f) / (low.K + 1.0f);
    else
        low.c = (low.K - low.V) / (low.K + low.V);
}

void ChannelMix::updatePan()
{
    PanGains gains = panGains(pan);
    leftGain = gains.left;
    rightGain = gains.right;
}

void ChannelMix::process(int frameCount)
{
    check(inputs.Size() == 1, 48, "inputs.Size() == 1");
    const float* in = inputs[0]->output.data();
    float* out = output.data();

    // The saturated and equalised signal of the whole block first, held in the output block.
    // Each sample reads its input before anything of that sample is written, as a sample
    // by sample pass would, so an input that is this node's own block or a bus reads the same.
    bool finite = true;
    for (int j = 0; j < frameCount; j++) {
        float v = softClip(in[j] * drive);
        if (highEnabled) {
            float u = v - high.c * highState;
            v = v + (v - (u * high.c + highState)) * high.H;
            highState = u;
        }
        if (midEnabled) {
            float a = -mid.c * v + mid.d * midX1 + midX2 - mid.d * midY1 + mid.c * midY2;
            float w = v + (v - a) * mid.H;
            midX2 = midX1;
            midX1 = v;
            midY2 = midY1;
            midY1 = a;
            v = w;
        }
        if (lowEnabled) {
            float u = v - low.c * lowState;
            v = v + ((u * low.c + lowState) + v) * low.H;
            lowState = u;
        }
        out[j] = v;
        finite = finite && fabsf(v) <= 3.40282347e38f;
    }

    // A send of 0 adds v x 0, a zero, which leaves a bus as it is: a bus starts each block at
    // +0 and a sum of floats is -0 only when both terms are, so a bus never holds -0. Only
    // a sample that is not finite turns v x 0 into NaN; then every send is added.
    for (int i = 0; i < busCount; i++) {
        const float send = sends[i];
        if (send == 0.0f && finite)
            continue;
        float* bus = busInputs[i];
        for (int j = 0; j < frameCount; j++)
            bus[j] = bus[j] + out[j] * send;
    }
    for (int j = 0; j < frameCount; j++)
        out[j] = out[j] * volume;
}

ORVEX_END
