#pragma once
// A MIDI input port of the system: a port of a keyboard or a program, opened by its number in
// the system's list or by a part of its name, or a virtual port named "orvex in" that other
// programs connect to. On Linux through RtMidi, by the ALSA sequencer or JACK; on Windows
// through the multimedia MIDI API, which has no virtual ports. Each message arrives at the
// receiver on a thread of the system's MIDI library.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace OrvexTool {

// "<what>: <why>", for a port that cannot be listed or opened.
struct MidiPortError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class MidiReceiver {
public:
    // One message (a status byte and its data), on the MIDI library's thread.
    virtual void received(const unsigned char* bytes, size_t count) = 0;

protected:
    ~MidiReceiver() = default;
};

// Automatic: on Linux the ALSA sequencer, or JACK where /dev/snd/seq is missing.
enum class MidiApi { Automatic, Alsa, Jack };

// The API that Automatic stands for here; why the choice fell on JACK goes to `note` (one
// line), which is empty otherwise.
MidiApi resolveMidiApi(MidiApi api, std::string& note);

// The name of a virtual port (after the client's name "orvex" where the system shows one).
constexpr const char* virtualPortName = "orvex in";

class MidiPortInput {
public:
    // `port` empty: the virtual port. What the caller should know of the port chosen goes to
    // `note` (one line), empty otherwise. Throws MidiPortError.
    MidiPortInput(MidiApi api, const std::string& port, MidiReceiver& receiver, std::string& note);
    ~MidiPortInput();
    MidiPortInput(const MidiPortInput&) = delete;
    MidiPortInput& operator=(const MidiPortInput&) = delete;

    // The input ports the system lists, in its order. Throws MidiPortError.
    static std::vector<std::string> portNames(MidiApi api);
    // What was opened, as other programs see it.
    const std::string& name() const { return openedName; }

private:
    struct System;
    std::unique_ptr<System> system;
    std::string openedName;
};

// The port that `port` names in `names`: its number there (0, 1, ...), or the one name that
// holds it (case aside). Throws MidiPortError.
size_t choosePort(const std::vector<std::string>& names, const std::string& port);

} // namespace OrvexTool
