#include "compiler/heldnotes.h"

#include <cstring>

#include "compiler/sourcedetails.h"
#include "format/notenames.h"

namespace OrvexTool {

namespace {

// A voice with its gate on: its key and the event that started it.
struct HeldNote {
    int key;
    size_t event;
};

} // namespace

void warnHeldNotes(const SourceText& source, const TrackBlock& block, const std::vector<SourcePlace>& places)
{
    // As the channels answer their events: a note on adds a voice (on a mono channel it
    // first releases the one held); a note off releases the oldest held voice of its key.
    std::vector<HeldNote> held[instrumentChannels];
    bool mono[instrumentChannels] = {};
    for (int channel = 0; channel < instrumentChannels; ++channel)
        if (block.hasPatch(channel))
            mono[channel] = block.patches[channel].record[findPatchField("mono")->offset] != 0;
    for (size_t i = 0; i < block.events.size(); ++i) {
        const EventRecord& event = block.events[i];
        if (!block.hasPatch(event.channel))
            continue;
        std::vector<HeldNote>& notes = held[event.channel];
        if (event.command == 0) {
            if (mono[event.channel])
                notes.clear();
            notes.push_back({event.key, i});
        } else if (event.command == 1) {
            for (auto note = notes.begin(); note != notes.end(); ++note)
                if (note->key == event.key) {
                    notes.erase(note);
                    break;
                }
        }
    }
    for (int channel = 0; channel < instrumentChannels; ++channel) {
        const std::vector<HeldNote>& notes = held[channel];
        if (notes.empty())
            continue;
        std::string keys;
        for (size_t n = 0; n < notes.size() && n < 8; ++n)
            keys += (n ? ", " : "") + (notes[n].key < 128 ? noteName(notes[n].key) : std::to_string(notes[n].key));
        if (notes.size() > 8)
            keys += ", ...";
        const SourcePlace& place = places[notes[0].event];
        source.warn(place.line, place.column,
                    channelLabel(channel, source.names()) + " still holds " + std::to_string(notes.size()) +
                        (notes.size() == 1 ? " note" : " notes") + " at the end of the track (" + keys +
                        ", the first started here): a voice without its note off never ends; end it with off, "
                        "off:NOTE or a length (C4/4)");
    }
}

} // namespace OrvexTool
