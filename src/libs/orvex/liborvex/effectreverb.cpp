#include "liborvex/effectreverb.h"

ORVEX_BEGIN

// Bank A's buffer sizes; bank B adds this spread to every one of them.
constexpr int combSizes[reverbCombCount] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allpassSizes[reverbAllpassCount] = {556, 441, 341, 225};
constexpr int bankSpread = 23;

EffectReverb::EffectReverb()
    : EffectBase(nodeReverb, 1), roomSize(0.5f), damping(0.5f), dryAmount(0.2f), width(1.0f),
      appliedRoomSize(0.5f), appliedDamping(0.5f), combsA{}, combsB{}, allpassesA{}, allpassesB{}, storage{}
{
    float* next = storage;
    for (int bank = 0; bank < 2; bank++) {
        ReverbComb* combs = bank == 0 ? combsA : combsB;
        for (int i = 0; i < reverbCombCount; i++) {
            combs[i].buffer = next;
            combs[i].size = combSizes[i] + bank * bankSpread;
            next += combs[i].size;
        }
    }
    for (int bank = 0; bank < 2; bank++) {
        ReverbAllpass* allpasses = bank == 0 ? allpassesA : allpassesB;
        for (int k = 0; k < reverbAllpassCount; k++) {
            allpasses[k].feedback = 0.5f;
            allpasses[k].buffer = next;
            allpasses[k].size = allpassSizes[k] + bank * bankSpread;
            next += allpasses[k].size;
        }
    }
    updateCombs();
}

void EffectReverb::updateCombs()
{
    float fb = roomSize * 0.28f + 0.7f;
    float d = damping * 0.4f;
    for (int i = 0; i < reverbCombCount; i++) {
        combsA[i].feedback = fb;
        combsB[i].feedback = fb;
    }
    for (int i = 0; i < reverbCombCount; i++) {
        combsA[i].damp1 = d;
        combsA[i].damp2 = 1.0f - d;
        combsB[i].damp1 = d;
        combsB[i].damp2 = 1.0f - d;
    }
    appliedRoomSize = roomSize;
    appliedDamping = damping;
}

void EffectReverb::process(int frameCount)
{
    if (roomSize != appliedRoomSize || damping != appliedDamping)
        updateCombs();
    const float* in = inputs[0]->output.data();
    float* out = output.data();
    float wet = (1.0f - dryAmount) * 3.0f;
    float dry = dryAmount * 2.0f;
    float wetA = (width / 2.0f + 0.5f) * wet;
    float wetB = ((1.0f - width) / 2.0f) * wet;

    for (int j = 0; j < frameCount; j++) {
        float x = in[j];
        // The mono input feeds both sides of a stereo reverb, hence the 2.
        float u = x * 2.0f * 0.015f;
        float a = 0;
        float b = 0;
        for (int i = 0; i < reverbCombCount; i++) {
            a = combsA[i].process(u) + a;
            b = combsB[i].process(u) + b;
        }
        for (int k = 0; k < reverbAllpassCount; k++) {
            a = allpassesA[k].process(a);
            b = allpassesB[k].process(b);
        }
        out[j] = (a * wetA + b * wetB) + x * dry;
    }
}

void EffectReverb::registerParameters(ParameterDestination* table)
{
    registerControllers(table, *this, description);
}

namespace {

// The combs keep decaying while their feedback stays inside -1..1 (roomSize -6..1.07) and
// their lowpass passes no frequency with a gain above 1 (damping 0..2.5).
const NodeField reverbFields[] = {
    {"roomSize", offsetof(EffectReverb, roomSize), -6.0f, 1.07f},
    {"damping", offsetof(EffectReverb, damping), 0.0f, 2.5f},
    {"dryAmount", offsetof(EffectReverb, dryAmount)},
    {"width", offsetof(EffectReverb, width)},
};

const NodeController reverbControllers[] = {
    {0, 0, 1, 0}, // roomSize
    {1, 0, 1, 0}, // damping
    {2, 0, 1, 0}, // dryAmount
    {3, 0, 1, 0}, // width
};

} // namespace

// The first process call applies the values; nothing is derived at load.
const NodeDescription EffectReverb::description =
    describeEffect<EffectReverb>(nodeReverb, reverbFields, reverbControllers);

ORVEX_END
