/*
 * Keeps three process-wide random sequences that one call rewinds together.
 */
#include "liborvex/math/random.h"

ORVEX_BEGIN

Random lfoRandom;
Random voiceRandom;
Random noiseRandom;

void resetRandomSequences()
{
    lfoRandom = Random();
    voiceRandom = Random();
    noiseRandom = Random();
}

ORVEX_END
