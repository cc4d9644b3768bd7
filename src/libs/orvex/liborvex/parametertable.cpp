#include "liborvex/parametertable.h"

#include "liborvex/synth.h"

ORVEX_BEGIN

ParameterDestination parameterTable[parameterTableSize];

void ParameterDestination::configure(float minimum, float maximum, bool integerTarget, int curve)
{
    this->minimum = minimum;
    this->maximum = maximum;
    this->range = maximum - minimum;
    this->integerTarget = integerTarget;
    this->curve = curve;
    for (void*& target : targets)
        target = nullptr;
}

void ParameterDestination::configureForAllChannels(float minimum, float maximum, float* target)
{
    configure(minimum, maximum, false, 0);
    for (void*& t : targets)
        t = target;
}

// Rebuilds the table from the current channels and chains.
void Synth::updateParameterTable()
{
    for (ParameterDestination& entry : parameterTable)
        entry = ParameterDestination{};
    for (int i = 0; i < channelCount; i++) {
        Chain& chain = chains[i];
        for (int n = 0; n < chain.Size(); n++)
            chain[n]->registerParameters(parameterTable);
    }
}

void Synth::controllerChange(int, int, int) {}

ORVEX_END
