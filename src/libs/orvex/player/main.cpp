// The recording player: plays the embedded track, records every sample sent to the sound
// device, and at ESC saves the recording as "Kestrin-Larkspill.wav" and stops.
#include <cstdio>
#include <exception>
#include <memory>

#include "liborvex/player.h"
#include "orvex/embedded/embeddedtrack.h"
#include "platform/keyinput.h"
#include "platform/sounderror.h"
#include "platform/window.h"
#include "player/wavrecorder.h"

namespace {

const char banner[] = "Larkspill by Kestrin/Ombrik. Powered by Meridel software synthesizer.\n\n"
                      "Track is being recorded to Kestrin-Larkspill.wav. Press ESC to abort.";
const char wavFileName[] = "Kestrin-Larkspill.wav";
constexpr int keyPollMilliseconds = 100;

int play(Orvex::Platform::KeyInput& keys, WavRecorder& recorder)
{
    std::unique_ptr<Orvex::Player> player(
        new Orvex::Player(Orvex::Platform::foregroundWindow(), Orvex::embeddedTrack, Orvex::embeddedTrackLength()));
    if (int reason = player->soundDevice->openError)
        std::fprintf(stderr, "player: no sound device (%s): playing silently\n",
                     Orvex::Platform::soundErrorDescription(reason));
    player->recorder = &recorder;
    recorder.startRecording();
    player->start();
    std::fputs(banner, stdout);
    std::fflush(stdout);

    // A failure of the streaming thread ends the wait as ESC does; what was recorded until
    // then is saved all the same.
    while (!keys.escapePressed() && !player->failure())
        Orvex::Platform::sleepMilliseconds(keyPollMilliseconds);
    bool saved = recorder.writeWav(wavFileName);
    const char* failure = player->failure();
    if (failure)
        std::fprintf(stderr, "player: %s\n", failure);
    return saved && !failure ? 0 : 1;
}

} // namespace

int main()
{
    Orvex::Platform::KeyInput keys;
    WavRecorder recorder;
    try {
        return play(keys, recorder);
    } catch (const Exception& failure) {
        std::fprintf(stderr, "player: %s\n", failure.what());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "player: %s\n", failure.what());
    }
    return 1;
}
