/*
 * Converts a loaded track's events into a MIDI file structure, and tempos between beats per minute
 * and the microseconds per beat that MIDI stores. exportMidi fixes tempo and division first, since
 * each event's tick depends on both, then sorts the events into one MIDI track per channel. What
 * MIDI can't express is counted on the way and becomes one warning per kind at the end. Each tick
 * is also read back as an import would, to report events that move.
 */
#include "midiexport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "miditempomap.h"

namespace OrvexTool {

namespace {

constexpr double microsecondsPerMinute = 60e6;
constexpr uint32_t slowestTempo = 0xFFFFFF;

// Counts of what MIDI cannot say, one warning each.
enum Loss {
    // The order is that of lossText, which is indexed by these values; exportMidi also uses
    // lossCount to mean no loss.
    OnOtherChannel,
    WithoutPatch,
    OtherCommand,
    HighKey,
    HighController,
    LoudVelocity,
    SilentVelocity,
    HighOffValue,
    HighControllerValue,
    lossCount
};
const char* const lossText[lossCount] = {
    "events on channels above 15 skipped (MIDI has 16 channels; the buses take no events)",
    "events on channels without a patch skipped (the engine never plays them)",
    "events of commands other than note on, note off and controller change skipped",
    "notes of keys above 127 skipped",
    "controller changes of controllers above 127 skipped (MIDI control changes run 0..127)",
    "note velocities above 127 written as 127",
    "note ons of velocity 0 written with velocity 1 (in MIDI a velocity of 0 is a note off)",
    "note off values above 127 written as 127",
    "controller values above 127 written as 127",
};

uint8_t clamp7(uint8_t value, Loss loss, uint64_t (&losses)[lossCount])
{
    if (value < 128)
        return value;
    ++losses[loss];
    return 127;
}

std::vector<uint8_t> textBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

// Rounds to the nearest microsecond and clamps to 1..0xFFFFFF: 140 beats per minute become 428571.
uint32_t midiTempo(double beatsPerMinute)
{
    double tempo = std::round(microsecondsPerMinute / beatsPerMinute);
    return tempo < 1 ? 1 : tempo > slowestTempo ? slowestTempo : static_cast<uint32_t>(tempo);
}

std::string tempoText(uint32_t tempo)
{
    double beatsPerMinute = microsecondsPerMinute / tempo;
    char text[32];
    // Takes the fewest decimals that read back to the same tempo: 428571 is 140.00014 beats per
    // minute, but "140" already gives 428571. If none match, the text with nine decimals stays.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, beatsPerMinute);
        if (midiTempo(std::strtof(text, nullptr)) == tempo)
            break;
    }
    return text;
}

ExportedMusic exportMidi(const LoadedTrack& track)
{
    ExportedMusic music;
    MidiFile& file = music.file;
    const double beatsPerMinute = track.details.timing.tempo;
    const uint32_t tempo = midiTempo(beatsPerMinute);
    double exact = microsecondsPerMinute / beatsPerMinute;
    // These are the points where rounding leaves the range: below 0.5 it gives 0, from 0xFFFFFF +
    // 0.5 it gives 0x1000000. Between them the tempo is just rounded, without a warning.
    if (exact < 0.5 || exact >= slowestTempo + 0.5) {
        char text[160];
        std::snprintf(text, sizeof text, "tempo %g is beyond what a MIDI file can say: written as tempo %s",
                      beatsPerMinute, tempoText(tempo).c_str());
        music.warnings.push_back(text);
    }
    file.format = 1;
    file.division = midiDivisionFor(tempo);
    file.beatsPerBar = track.details.timing.beatsPerBar;
    MidiEvent tempoEvent;
    tempoEvent.status = midiTempoStatus;
    tempoEvent.tempo = tempo;
    file.tracks.push_back({{tempoEvent}, {}});

    std::map<int, std::string> names;
    for (const auto& name : track.details.channelNames)
        names[name.second] = name.first;
    // Keyed by channel, so the tracks come out in channel order and a channel whose events were
    // all skipped gets none.
    std::map<int, MidiTrack> channels;
    uint64_t losses[lossCount] = {};
    const MidiTempoMap reading(file.division, tempo);
    uint64_t moved = 0;
    int64_t farthest = 0;
    const std::vector<int64_t> times = playedEventTimes(track.block);
    for (size_t i = 0; i < times.size(); ++i) {
        const EventRecord& event = track.block.events[i];
        Loss loss = lossCount;
        // The first match counts, so a skipped event adds to one loss. Keys and controller numbers
        // above 127 are skipped, not clamped, as 127 would be another note or controller.
        if (event.channel >= instrumentChannels)
            loss = OnOtherChannel;
        else if (!track.block.hasPatch(event.channel))
            loss = WithoutPatch;
        else if (event.command > 2)
            loss = OtherCommand;
        else if (event.command < 2 && event.key > 127)
            loss = HighKey;
        else if (event.command == 2 && event.key > 127)
            loss = HighController;
        if (loss != lossCount) {
            ++losses[loss];
            continue;
        }
        MidiEvent message;
        message.tick = midiTickAt(times[i], file.division, tempo);
        message.data1 = event.key;
        if (event.command == 0) {
            message.status = 0x90;
            message.data2 = clamp7(event.value, LoudVelocity, losses);
            // MIDI reads a note on of velocity 0 as a note off, so the lowest velocity that still
            // starts the note is written.
            if (message.data2 == 0) {
                message.data2 = 1;
                ++losses[SilentVelocity];
            }
        } else if (event.command == 1) {
            message.status = 0x80;
            message.data2 = clamp7(event.value, HighOffValue, losses);
        } else {
            message.status = 0xB0;
            message.data2 = clamp7(event.value, HighControllerValue, losses);
        }
        // Only channels below instrumentChannels get here, so the channel fits the low four bits:
        // 0x90 on channel 9 is 0x99.
        message.status |= event.channel;
        // reading has the file's own division and tempo, so back is the frame an import would
        // give; a difference is what rounding to a tick cost.
        int64_t back = reading.frame(message.tick);
        if (back != times[i]) {
            ++moved;
            farthest = std::max<int64_t>(farthest, std::llabs(back - times[i]));
        }
        MidiTrack& channel = channels[event.channel];
        if (channel.events.empty()) {
            auto name = names.find(event.channel);
            channel.name = textBytes(name == names.end() ? "channel " + std::to_string(event.channel) : name->second);
        }
        channel.events.push_back(message);
    }
    for (auto& channel : channels)
        file.tracks.push_back(std::move(channel.second));

    for (int loss = 0; loss < lossCount; ++loss)
        if (losses[loss])
            music.warnings.push_back(std::to_string(losses[loss]) + " " + lossText[loss]);
    // At 60 beats per minute and division 32736 a tick lasts 44100 / 32736 = 1.347 frames, so some
    // frames have no tick of their own.
    if (moved) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "at tempo %s a tick of the finest division (%u a beat) lasts %.3f frames: %llu events come "
                      "back from an import up to %lld frames from their own (from tempo %.4f up every event keeps "
                      "its frame)",
                      tempoText(tempo).c_str(), unsigned(file.division),
                      double(midiFrameRate) * tempo / (1e6 * file.division), static_cast<unsigned long long>(moved),
                      static_cast<long long>(farthest), 60.0 * midiFrameRate / file.division);
        music.warnings.push_back(text);
    }
    return music;
}

} // namespace OrvexTool
