// The recording player: plays the embedded track, records every sample sent to the sound
// device, and at ESC saves the recording as "Kestrin-Larkspill.wav" and stops.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "liborvex/playback/player.h"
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

// The banner ends without a line break; the first report after it ends that line.
bool bannerLineOpen = false;

// One line on stderr, "player: <text>", with the line breaks of a multi-line message (a
// device failure's operation, code and description) turned into spaces.
void report(const std::string& text)
{
    if (bannerLineOpen) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        bannerLineOpen = false;
    }
    std::string line = text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "player: %s\n", line.c_str());
}

int play(Orvex::Platform::KeyInput& keys, WavRecorder& recorder)
{
    std::unique_ptr<Orvex::Player> player(
        new Orvex::Player(Orvex::Platform::foregroundWindow(), Orvex::embeddedTrack, Orvex::embeddedTrackLength()));
    if (int reason = player->soundDevice->openError)
        report(std::string("no sound device (") + Orvex::Platform::soundErrorDescription(reason) +
               "): playing silently");
    player->recorder = &recorder;
    recorder.startRecording();
    player->start();
    std::fputs(banner, stdout);
    std::fflush(stdout);
    bannerLineOpen = true;

    // A failure of the streaming thread ends the wait as ESC does; what was recorded until
    // then is saved all the same.
    while (!keys.escapePressed() && !player->failure())
        Orvex::Platform::sleepMilliseconds(keyPollMilliseconds);
    std::string note;
    bool saved = recorder.writeWav(wavFileName, note);
    const char* failure = player->failure();
    if (failure)
        report(failure);
    if (!note.empty())
        report(note);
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
        report(failure.what());
    } catch (const std::exception& failure) {
        report(failure.what());
    }
    return 1;
}
