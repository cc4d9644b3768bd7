#include "liborvex/envelope.h"

ORVEX_BEGIN

Envelope::Envelope(const float* parameters)
    : stage(EnvelopeStage::Attack), finished(false), level(0.0f), attack(parameters), decay(parameters + 1),
      sustain(parameters + 2), release(parameters + 3)
{
}

void Envelope::startLegato(float sustainLevel)
{
    stage = EnvelopeStage::Sustain;
    level = sustainLevel;
}

ORVEX_END
