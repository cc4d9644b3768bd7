/*
 * Merges the tracks of a MIDI file into one list of engine events at absolute frames. Channel
 * messages are gathered and sorted by tick, while tempo changes reach the result only through the
 * tempo map, which turns ticks into frames. Each message is then translated, moved to its mapped
 * channel and kept if the sounds have a patch there. What is dropped is counted on the way and
 * reported as warnings at the end; times or event counts too large for a track throw instead.
 */
#include "midiimport.h"

#include <algorithm>
#include <set>

#include "compiler/eventtimeline.h"
#include "midimessage.h"
#include "miditempomap.h"

namespace OrvexTool {

namespace {

constexpr int64_t longestStep = INT32_MAX; // a block's event steps are signed 32-bit

// Messages the engine has no place for, by the high nibble of their status.
struct SkippedKind {
    uint8_t nibble;
    const char* what;
};
// The position in this table is also the index into the `skipped` counters of importMidi, so the
// two must keep the same size.
const SkippedKind skippedKinds[] = {
    {0xA0, "key pressure (polyphonic aftertouch) messages skipped"},
    {0xC0, "program changes skipped: each channel plays the patch the sounds give it"},
    {0xD0, "channel pressure (aftertouch) messages skipped"},
    {0xE0, "pitch bends skipped: the engine has no pitch bend"},
};

// The set makes the numbers ascending and free of repeats, as in "2, 10".
std::string list(const std::set<int>& numbers)
{
    std::string text;
    for (int n : numbers)
        text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

} // namespace

ImportedMusic importMidi(const MidiFile& file, const int (&channelMap)[midiChannels], const TrackBlock& sounds,
                         const std::string& soundsName)
{
    // One time-ordered list: equal ticks keep the order of the tracks, then of the file.
    std::vector<MidiEvent> messages;
    for (const MidiTrack& track : file.tracks)
        for (const MidiEvent& event : track.events)
            if (event.status != midiTempoStatus)
                messages.push_back(event);
    // The sort has to be stable: a note off and a note on at one tick would otherwise be free to
    // change places.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });

    MidiTempoMap tempoMap(file);
    ImportedMusic music;
    music.firstTempo = tempoMap.firstTempo();
    music.tempoChanges = tempoMap.tempoChanges();
    music.smpte = tempoMap.smpte();
    uint64_t skipped[4] = {};
    uint64_t unplayed = 0;
    std::set<int> unplayedMidi, unplayedChannels;
    int64_t last = 0;
    for (const MidiEvent& message : messages) {
        EventRecord event;
        if (!engineEvent(message.status, message.data1, message.data2, event)) {
            // The comparison adds 1 to the counter of the matching kind and 0 to the others.
            for (int k = 0; k < 4; ++k)
                skipped[k] += (message.status & 0xF0) == skippedKinds[k].nibble;
            continue;
        }
        // Taken before the map overwrites it. It comes from the low four bits of the status, so it
        // is within 0..15 and fits the map.
        int midiChannel = event.channel;
        event.channel = static_cast<uint8_t>(channelMap[midiChannel]);
        if (!sounds.hasPatch(event.channel)) {
            ++unplayed;
            unplayedMidi.insert(midiChannel + 1);
            unplayedChannels.insert(event.channel);
            continue;
        }
        int64_t frame = tempoMap.frame(message.tick);
        // The step runs from the last event kept, or from frame 0 for the first, so skipped
        // messages do not shorten it. A time that the tempo map capped at INT64_MAX can also end
        // up here.
        if (frame - last > longestStep)
            throw MidiFileError("the event at tick " + std::to_string(message.tick) + " comes " +
                                std::to_string(frame - last) + " frames after the one before, more than a track's " +
                                "longest step of " + std::to_string(longestStep) + " frames (13.5 hours)");
        if (music.events.size() == maxTrackEvents)
            throw MidiFileError("more than " + std::to_string(maxTrackEvents) + " events, the most a track holds");
        last = frame;
        music.events.push_back({frame, event});
    }

    for (int k = 0; k < 4; ++k)
        if (skipped[k])
            music.warnings.push_back(std::to_string(skipped[k]) + " " + skippedKinds[k].what);
    if (file.systemExclusive)
        music.warnings.push_back(std::to_string(file.systemExclusive) + " system exclusive messages skipped");
    if (unplayed)
        music.warnings.push_back(std::to_string(unplayed) + " events of MIDI channels " + list(unplayedMidi) +
                                 " skipped: " + soundsName + " gives instrument channels " + list(unplayedChannels) +
                                 " no patch (--map M:C plays MIDI channel M on channel C)");
    // An import without events is still returned, with this warning in place of an error.
    if (music.events.empty())
        music.warnings.push_back("no notes or controller changes to play");
    return music;
}

} // namespace OrvexTool
