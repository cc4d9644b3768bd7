/*
 * Turns controller values into direct writes to patch fields and other targets.
 * resetParameterTable clears the whole table before pointing the patch controllers at each
 * channel's record, so entries for anything else must be entered after it. apply then scales a
 * value, bends it by the entry's curve and writes through the channel's pointer.
 */
#include "liborvex/track/parametertable.h"

#include "liborvex/track/patchdescription.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

void ParameterDestination::configure(float minimum, float maximum, bool integerTarget, int curve)
{
    this->minimum = minimum;
    this->maximum = maximum;
    this->range = maximum - minimum;
    this->integerTarget = integerTarget;
    this->curve = curve;
    // Channels left without a target stay null, and apply ignores them.
    for (void*& target : targets)
        target = nullptr;
}

void ParameterDestination::configureForAllChannels(float minimum, float maximum, float* target)
{
    configure(minimum, maximum, false, 0);
    for (void*& t : targets)
        t = target;
}

void resetParameterTable(ParameterDestination* table, PatchRecord* const patches[instrumentChannelCount])
{
    for (int n = 0; n < parameterTableSize; n++)
        table[n] = ParameterDestination{};
    for (int n = 0; n < patchControllerCount; n++) {
        const PatchController& c = patchControllers.entries[n];
        table[n].configure(c.minimum, c.maximum, c.integerTarget, c.curve);
        // These point into the records themselves, so the patches must stay in place while the
        // table is in use.
        for (int i = 0; i < instrumentChannelCount; i++)
            table[n].targets[i] = reinterpret_cast<unsigned char*>(patches[i]) + c.offset;
    }
}

void ParameterDestination::apply(int channel, int value) const
{
    void* target = targets[channel];
    if (!target)
        return;

    // With bounds -24..24, value 64 gives about 0.19, which an integer target stores as 0.
    float x = static_cast<float>(value / 127.0);
    float v = range * x;
    v = v + minimum;
    switch (curve) {
    case 1: // 176400^(v - 1): 1/176400 at 0, 1 at 1
        v = static_cast<float>(static_cast<double>(fpow(176400.0f, v)) * 5.668934136338066e-06);
        break;
    case 2: { // 10^(7 (v - 1)): 1e-7 at 0, 1 at 1
        float exponent = v - 1.0f;
        v = fpow(10000000.0f, exponent);
        break;
    }
    case 3: { // cubic from 0.001 to 0.2
        double d = v;
        v = static_cast<float>(d * static_cast<double>(0.199f) * d * d + static_cast<double>(0.001f));
        break;
    }
    default:
        break;
    }
    if (integerTarget)
        *static_cast<int*>(target) = toInt(v);
    else
        *static_cast<float*>(target) = v;
}

ORVEX_END
