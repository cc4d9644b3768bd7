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

// The updates stage by stage: a stage's step is the same for the whole run (the patch changes
// only between calls), so each stage runs as one loop of its sums, and where the level cannot
// change (the sustain, a finished release, an unknown stage) the rest is filled at once.
void Envelope::run(bool gate, float* levels, int m)
{
    int j = 0;
    while (j < m) {
        if (stage != EnvelopeStage::Release && !gate) {
            stage = EnvelopeStage::Release;
            levels[j++] = level;
            continue;
        }
        if (stage == EnvelopeStage::Attack) {
            const float step = *attack;
            while (j < m) {
                level = level + step;
                if (level >= 1.0f) {
                    level = 1.0f;
                    stage = EnvelopeStage::Decay;
                    levels[j++] = level;
                    break;
                }
                levels[j++] = level;
            }
        } else if (stage == EnvelopeStage::Decay) {
            const float step = *decay;
            const float target = *sustain;
            while (j < m) {
                level = level - step;
                if (level <= target) {
                    level = target;
                    stage = EnvelopeStage::Sustain;
                    levels[j++] = level;
                    break;
                }
                levels[j++] = level;
            }
        } else if (stage == EnvelopeStage::Release && !finished) {
            const float step = *release;
            while (j < m) {
                level = level - step;
                if (level < 0.0f) {
                    level = 0.0f;
                    finished = true;
                    levels[j++] = level;
                    break;
                }
                levels[j++] = level;
            }
        } else {
            for (; j < m; j++)
                levels[j] = level;
        }
    }
}

ORVEX_END
