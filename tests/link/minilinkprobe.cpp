// A small program of the mini variant: builds the engine, renders a block, exits with a value
// that depends on the samples so nothing is optimised away.
#include "liborvex/playback/synth.h"

int main()
{
    Orvex::Synth* synth = new Orvex::Synth();
    static float block[2 * Orvex::maxBlockFrames];
    synth->render(block, Orvex::maxBlockFrames);
    int result = block[0] == 0.0f ? 0 : 1;
    delete synth;
    return result;
}
