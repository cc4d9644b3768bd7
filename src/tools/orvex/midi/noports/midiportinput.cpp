#include "midiportinput.h"

// The tool built where RtMidi is missing (a machine set up for the player alone): no MIDI
// ports to list or open, said in one line; MIDI files and the computer keys work as ever.
namespace OrvexTool {

namespace {

constexpr const char* noPorts = "MIDI ports: this orvex was built without RtMidi (install librtmidi-dev, "
                                "or run scripts/setup.sh, and build again)";

} // namespace

struct MidiPortInput::System {
};

MidiApi resolveMidiApi(MidiApi api, std::string& note)
{
    note.clear();
    return api == MidiApi::Automatic ? MidiApi::Alsa : api;
}

MidiPortInput::MidiPortInput(MidiApi, const std::string&, MidiReceiver&, std::string& note)
{
    note.clear();
    throw MidiPortError(noPorts);
}

MidiPortInput::~MidiPortInput() = default;

std::vector<std::string> MidiPortInput::portNames(MidiApi) { throw MidiPortError(noPorts); }

} // namespace OrvexTool
