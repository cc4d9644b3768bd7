/*
 * Turns a controller value from 0 to 127 into a sound parameter and stores it through an untyped
 * pointer picked by instrument channel. resetParameterTable fills the first entries from a
 * constant list of byte offsets, ranges and curves; apply later reads one entry, scales the value,
 * bends it by the curve and writes an int or a float. Entries hold addresses inside the patches,
 * so the patches must stay in place until the table is rebuilt.
 */
#include "liborvex/parametertable.h"

#include <stddef.h>

#include "liborvex/patch.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

void ParameterDestination::configure(float minimum, float maximum, bool integerTarget, int curve)
{
    this->minimum = minimum;
    this->maximum = maximum;
    // apply works from range and minimum and never reads maximum, so changing a bound means
    // calling configure again.
    this->range = maximum - minimum;
    this->integerTarget = integerTarget;
    this->curve = curve;
    // An entry must be aimed after it is configured, because this wipes any target set before.
    for (void*& target : targets)
        target = nullptr;
}

// One float serves every channel, so the latest change from any of them wins.
void ParameterDestination::configureForAllChannels(float minimum, float maximum, float* target)
{
    configure(minimum, maximum, false, 0);
    for (void*& t : targets)
        t = target;
}

namespace {

// A patch controller: where in the patch record it writes and how its value maps.
struct PatchController {
    size_t offset;
    float minimum;
    float maximum;
    bool integerTarget;
    int curve;
};

// Relies on four consecutive floats per envelope: set 2, stage s is float 8 + s of the block.
constexpr size_t envelopeField(int set, int stage)
{
    return offsetof(PatchRecord, envelopes) + sizeof(float) * static_cast<size_t>(4 * set + stage);
}

// Sizes the list and bounds both loops below. A missing row would be zero-filled and aim its
// controller at the start of the record.
constexpr int patchControllerCount = 36;

// Entries 0..35. Attack, decay and release are per-sample steps (curve 1), the LFO rates
// cycles per sample (curve 2).
const PatchController patchControllers[patchControllerCount] = {
    {offsetof(PatchRecord, osc1Transpose), -24.0f, 24.0f, true, 0},
    {offsetof(PatchRecord, osc1Detune), -1.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, osc2Transpose), -24.0f, 24.0f, true, 0},
    {offsetof(PatchRecord, osc2Detune), -1.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, osc3Transpose), -24.0f, 24.0f, true, 0},
    {offsetof(PatchRecord, osc3Detune), -1.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, osc1Level), 0.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, osc2Level), 0.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, osc3Level), 0.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, osc1Shape), -1.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, osc2Shape), -1.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, osc3Shape), -1.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, filter1Cutoff), 0.002f, 0.35f, false, 0},
    {offsetof(PatchRecord, filter1Resonance), 0.0f, 0.9f, false, 0},
    {offsetof(PatchRecord, filter2Cutoff), 0.002f, 0.35f, false, 0},
    {offsetof(PatchRecord, filter2Resonance), 0.0f, 0.9f, false, 0},
    {envelopeField(0, EnvelopeStage::Sustain), 0.0f, 1.0f, false, 0},
    {envelopeField(1, EnvelopeStage::Sustain), 0.0f, 1.0f, false, 0},
    {envelopeField(2, EnvelopeStage::Sustain), 0.0f, 1.0f, false, 0},
    {envelopeField(3, EnvelopeStage::Sustain), 0.0f, 1.0f, false, 0},
    {envelopeField(0, EnvelopeStage::Attack), 0.0f, 1.0f, false, 1},
    {envelopeField(0, EnvelopeStage::Decay), 0.0f, 1.0f, false, 1},
    {envelopeField(0, EnvelopeStage::Release), 0.0f, 1.0f, false, 1},
    {envelopeField(1, EnvelopeStage::Attack), 0.0f, 1.0f, false, 1},
    {envelopeField(1, EnvelopeStage::Decay), 0.0f, 1.0f, false, 1},
    {envelopeField(1, EnvelopeStage::Release), 0.0f, 1.0f, false, 1},
    {envelopeField(2, EnvelopeStage::Attack), 0.0f, 1.0f, false, 1},
    {envelopeField(2, EnvelopeStage::Decay), 0.0f, 1.0f, false, 1},
    {envelopeField(2, EnvelopeStage::Release), 0.0f, 1.0f, false, 1},
    {envelopeField(3, EnvelopeStage::Attack), 0.0f, 1.0f, false, 1},
    {envelopeField(3, EnvelopeStage::Decay), 0.0f, 1.0f, false, 1},
    {envelopeField(3, EnvelopeStage::Release), 0.0f, 1.0f, false, 1},
    {offsetof(PatchRecord, lfo1Rate), 0.0f, 1.0f, false, 2},
    {offsetof(PatchRecord, lfo2Rate), 0.0f, 1.0f, false, 2},
    {offsetof(PatchRecord, voiceDistortionDrive), 0.0f, 1.0f, false, 0},
    {offsetof(PatchRecord, voiceDistortionClipSpeed), 0.0f, 1.0f, false, 0},
};

} // namespace

void resetParameterTable(ParameterDestination* table, PatchRecord* const patches[instrumentChannelCount])
{
    // Wiping all entries first drops pointers left from an earlier build, including those beyond
    // the patch controllers.
    for (int n = 0; n < parameterTableSize; n++)
        table[n] = ParameterDestination{};
    for (int n = 0; n < patchControllerCount; n++) {
        const PatchController& c = patchControllers[n];
        table[n].configure(c.minimum, c.maximum, c.integerTarget, c.curve);
    }
    for (int i = 0; i < instrumentChannelCount; i++) {
        // The offsets count bytes, so the record is addressed through a byte pointer.
        unsigned char* record = reinterpret_cast<unsigned char*>(patches[i]);
        for (int n = 0; n < patchControllerCount; n++)
            table[n].targets[i] = record + patchControllers[n].offset;
    }
}

void ParameterDestination::apply(int channel, int value) const
{
    void* target = targets[channel];
    if (!target)
        return;

    // Neither channel nor value is checked here. For a transpose from -24 to 24, value 64 gives 48
    // * 0.504 - 24 = 0.19, which toInt makes 0.
    float x = static_cast<float>(value / 127.0);
    float v = range * x;
    v = v + minimum;
    switch (curve) {
    case 1: // 176400^(v - 1): 1/176400 at 0, 1 at 1
        // The constant is 1/176400. A mapped value of 0.5 gives 420/176400, or 1/420 per sample.
        v = static_cast<float>(static_cast<double>(fpow(176400.0f, v)) * 5.668934136338066e-06);
        break;
    case 2: { // 10^(7 (v - 1)): 1e-7 at 0, 1 at 1
        float exponent = v - 1.0f;
        v = fpow(10000000.0f, exponent);
        break;
    }
    case 3: { // cubic from 0.001 to 0.2
        double d = v;
        // Halfway, 0.125 * 0.199 + 0.001 gives about 0.0259.
        v = static_cast<float>(d * static_cast<double>(0.199f) * d * d + static_cast<double>(0.001f));
        break;
    }
    default:
        break;
    }
    // The flag is the only record of the target's type; a mismatch would store the bits of the
    // wrong type.
    if (integerTarget)
        *static_cast<int*>(target) = toInt(v);
    else
        *static_cast<float*>(target) = v;
}

ORVEX_END
