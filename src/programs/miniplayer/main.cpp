// The play-only program: plays the embedded track until ESC, then ends. No console text, no
// recording, no checks, and no C++ runtime. On Windows it is a windows-subsystem program
// without any C run-time start-up: the system enters main directly.
#include "liborvex/playback/player.h"
#include "orvex/embedded/embeddedtrack.h"
#include "platform/keyinput.h"
#include "platform/process.h"
#include "platform/window.h"

constexpr int keyPollMilliseconds = 100;

int main()
{
    Orvex::Platform::KeyInput keys;
    Orvex::Player* player =
        new Orvex::Player(Orvex::Platform::foregroundWindow(), Orvex::embeddedTrack, Orvex::embeddedTrackLength());
    player->start();
    while (!keys.escapePressed())
        Orvex::Platform::sleepMilliseconds(keyPollMilliseconds);
    // The engine is never torn down: the streaming thread may be inside a render, and
    // ending the process ends it together with the sound.
    keys.close();
    Orvex::Platform::endProcess(0);
}
