#include "midiportinput.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <iostream>

namespace OrvexTool {

namespace {

constexpr const char* clientName = "orvex";
constexpr const char* sequencerDevice = "/dev/snd/seq";

RtMidi::Api rtMidiApi(MidiApi api)
{
    std::string note;
    return resolveMidiApi(api, note) == MidiApi::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

const char* apiName(RtMidi::Api api) { return api == RtMidi::LINUX_ALSA ? "the ALSA sequencer" : "JACK"; }

// libjack and libasound write their own lines to stderr when no server or sequencer
// answers; the failure is reported once, in the tool's words.
void quiet(const char*) { }
void quietAlsa(const char*, int, const char*, int, const char*, ...) { }

std::string withoutFunctionName(const std::string& text)
{
    size_t colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

// RtMidi reports through this callback instead of printing or throwing once it is set; the
// first report of a call is kept for its caller.
void keepError(RtMidiError::Type type, const std::string& text, void* user)
{
    std::string& error = *static_cast<std::string*>(user);
    if (type != RtMidiError::DEBUG_WARNING && error.empty())
        error = withoutFunctionName(text);
}

void deliver(double, std::vector<unsigned char>* message, void* user)
{
    if (!message->empty())
        static_cast<MidiReceiver*>(user)->received(message->data(), message->size());
}

void check(RtMidi::Api api, const std::string& error)
{
    if (!error.empty())
        throw MidiPortError(std::string("MIDI input through ") + apiName(api) + ": " + error);
}

// An RtMidi input with its errors kept; throws MidiPortError where it fails.
std::unique_ptr<RtMidiIn> openInput(RtMidi::Api api, std::string& error)
{
    if (api == RtMidi::UNIX_JACK) {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
    }
    std::unique_ptr<RtMidiIn> in;
    // The constructor may warn on std::cerr before an error callback can be set; the same
    // failure comes again, through the callback, at the first use.
    std::streambuf* errors = std::cerr.rdbuf(nullptr);
    snd_lib_error_set_handler(quietAlsa);
    try {
        in = std::make_unique<RtMidiIn>(api, clientName);
    } catch (const RtMidiError& fault) {
        error = withoutFunctionName(fault.getMessage());
    }
    snd_lib_error_set_handler(nullptr);
    std::cerr.rdbuf(errors);
    std::cerr.clear();
    check(api, error);
    in->setErrorCallback(keepError, &error);
    return in;
}

} // namespace

MidiApi resolveMidiApi(MidiApi api, std::string& note)
{
    note.clear();
    if (api != MidiApi::Automatic)
        return api;
    if (access(sequencerDevice, R_OK | W_OK) == 0)
        return MidiApi::Alsa;
    note = std::string("no ALSA sequencer (") + sequencerDevice + "): MIDI through JACK";
    return MidiApi::Jack;
}

struct MidiPortInput::System {
    std::string error;
    std::unique_ptr<RtMidiIn> in;
};

MidiPortInput::MidiPortInput(MidiApi requested, const std::string& port, MidiReceiver& receiver, std::string& note)
    : system(std::make_unique<System>())
{
    note.clear();
    RtMidi::Api api = rtMidiApi(requested);
    system->in = openInput(api, system->error);
    RtMidiIn& in = *system->in;
    in.setCallback(deliver, &receiver);
    if (port.empty()) {
        in.openVirtualPort(virtualPortName);
        openedName = std::string(clientName) + ":" + virtualPortName;
    } else {
        std::vector<std::string> names;
        unsigned count = in.getPortCount();
        check(api, system->error);
        for (unsigned i = 0; i < count; ++i)
            names.push_back(in.getPortName(i));
        size_t chosen = choosePort(names, port);
        in.openPort(static_cast<unsigned>(chosen), virtualPortName);
        openedName = names[chosen];
    }
    check(api, system->error);
}

MidiPortInput::~MidiPortInput()
{
    if (system->in)
        system->in->closePort();
}

std::vector<std::string> MidiPortInput::portNames(MidiApi requested)
{
    RtMidi::Api api = rtMidiApi(requested);
    std::string error;
    std::unique_ptr<RtMidiIn> in = openInput(api, error);
    unsigned count = in->getPortCount();
    check(api, error);
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i)
        names.push_back(in->getPortName(i));
    check(api, error);
    return names;
}

} // namespace OrvexTool
