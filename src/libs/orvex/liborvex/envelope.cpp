#include "liborvex/envelope.h"

ORVEX_BEGIN

Envelope::Envelope(const float* parameters)
    : stage(EnvelopeStage::Attack), finished(false), level(0.0f), attack(parameters), decay(parameters + 1),
      sustain(parameters + 2), release(parameters + 3)
{
}

void Envelope::update(bool gate)
{
    // A gate that goes off only switches the stage; the release starts with the next update.
    if (stage != EnvelopeStage::Release && !gate) {
        stage = EnvelopeStage::Release;
        return;
    }
    switch (stage) {
    case EnvelopeStage::Attack:
        level = level + *attack;
        if (level >= 1.0f) {
            level = 1.0f;
            stage = EnvelopeStage::Decay;
        }
        break;
    case EnvelopeStage::Decay:
        level = level - *decay;
        if (level <= *sustain) {
            level = *sustain;
            stage = EnvelopeStage::Sustain;
        }
        break;
    case EnvelopeStage::Release:
        if (!finished) {
            level = level - *release;
            if (level < 0.0f) {
                level = 0.0f;
                finished = true;
            }
        }
        break;
    default:
        break;
    }
}

void Envelope::startLegato(float sustainLevel)
{
    stage = EnvelopeStage::Sustain;
    level = sustainLevel;
}

ORVEX_END
