// Renders the embedded track with miniplayer's copy of the engine (built for size, on its
// plain paths) and writes the engine's floats raw, for comparison with `orvex render --mini`.
// Usage: plaincopyrender BLOCK FRAMES OUT
#include <stdio.h>
#include <stdlib.h>

#include "liborvex/playback/synth.h"
#include "liborvex/track/track.h"
#include "orvex/embedded/embeddedtrack.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int block = atoi(argv[1]);
    const long frames = atol(argv[2]);
    FILE* out = fopen(argv[3], "wb");
    if (block < 1 || block > Orvex::maxBlockFrames || frames < 0 || !out)
        return 2;
    Orvex::Synth* synth = new Orvex::Synth();
    Orvex::Track* track = new Orvex::Track(Orvex::embeddedTrack, Orvex::embeddedTrackLength(), *synth);
    static float samples[2 * Orvex::maxBlockFrames];
    for (long done = 0; done < frames; done += block) {
        const int n = frames - done < block ? static_cast<int>(frames - done) : block;
        synth->render(samples, n);
        fwrite(samples, sizeof(float), 2 * static_cast<size_t>(n), out);
    }
    delete track;
    delete synth;
    return fclose(out) == 0 ? 0 : 1;
}
