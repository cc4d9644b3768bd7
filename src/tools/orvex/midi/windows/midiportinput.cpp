/*
 * Receives MIDI input through the Windows multimedia API. The constructor picks a device from the
 * list of names, opens it with deliver as the callback and starts it; from then on each short
 * message is unpacked and handed to the receiver until the destructor stops and closes the device.
 * The messages arrive on a thread of the system, not on the one that opened the port.
 */
#include "midiportinput.h"

#include <windows.h>
#include <mmsystem.h>

namespace OrvexTool {

namespace {

std::string deviceName(UINT id)
{
    MIDIINCAPSA caps = {};
    if (midiInGetDevCapsA(id, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return "MIDI input " + std::to_string(id);
    return caps.szPname;
}

std::string errorText(MMRESULT result)
{
    char text[MAXERRORLENGTH] = {};
    midiInGetErrorTextA(result, text, sizeof text);
    return text;
}

// Short messages come packed in one word: status, then the data bytes.
void CALLBACK deliver(HMIDIIN, UINT message, DWORD_PTR user, DWORD_PTR packed, DWORD_PTR)
{
    if (message != MIM_DATA)
        return;
    unsigned char bytes[3] = {static_cast<unsigned char>(packed), static_cast<unsigned char>(packed >> 8),
                              static_cast<unsigned char>(packed >> 16)};
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte, so they are 2 bytes
    // long; a packed 0x403C90 becomes 90 3C 40.
    reinterpret_cast<MidiReceiver*>(user)->received(bytes, bytes[0] >= 0xC0 && bytes[0] < 0xE0 ? 2 : 3);
}

} // namespace

struct MidiPortInput::System {
    HMIDIIN handle = nullptr;
};

MidiPortInput::MidiPortInput(MidiApi api, const std::string& port, MidiReceiver& receiver, std::string& note)
    : system(std::make_unique<System>())
{
    if (api != MidiApi::Automatic)
        throw MidiPortError("--midi-api: Windows reads MIDI through its multimedia API only");
    note.clear();
    // Names are listed by device id from 0 up, so a position in this list is also the id that
    // midiInOpen takes.
    std::vector<std::string> names = portNames(api);
    if (port.empty() && names.empty())
        throw MidiPortError("MIDI input: the system lists no MIDI input ports, and Windows has no virtual ports");
    // Without virtual ports, no port named means the first one.
    size_t chosen = port.empty() ? 0 : choosePort(names, port);
    if (port.empty())
        note = "Windows has no virtual MIDI ports: playing from the first input, \"" + names[0] + "\"";
    // The receiver's address travels as the callback's user value, so the receiver must outlive
    // the open port.
    MMRESULT result = midiInOpen(&system->handle, static_cast<UINT>(chosen), reinterpret_cast<DWORD_PTR>(deliver),
                                 reinterpret_cast<DWORD_PTR>(&receiver), CALLBACK_FUNCTION);
    // The destructor does not run when a constructor throws, so a device that opened but did not
    // start is closed here.
    if (result == MMSYSERR_NOERROR && (result = midiInStart(system->handle)) != MMSYSERR_NOERROR)
        midiInClose(system->handle);
    if (result != MMSYSERR_NOERROR)
        throw MidiPortError("MIDI port \"" + names[chosen] + "\": " + errorText(result));
    openedName = names[chosen];
}

MidiPortInput::~MidiPortInput()
{
    if (system->handle) {
        midiInStop(system->handle);
        midiInClose(system->handle);
    }
}

MidiApi resolveMidiApi(MidiApi api, std::string& note)
{
    note.clear();
    return api;
}

std::vector<std::string> MidiPortInput::portNames(MidiApi)
{
    std::vector<std::string> names;
    UINT count = midiInGetNumDevs();
    for (UINT id = 0; id < count; ++id)
        names.push_back(deviceName(id));
    return names;
}

} // namespace OrvexTool
