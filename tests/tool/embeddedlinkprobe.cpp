// A program that uses only the embedded track, linked without the C++ runtime, as the
// miniplayer is: the track library must need nothing from it.
#include "embedded/embeddedtrack.h"

int main()
{
    // The smallest block: its header, six empty bus chains and an empty event section.
    return Orvex::embeddedTrackLength() >= 14 ? 0 : 1;
}
