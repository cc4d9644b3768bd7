/*
 * Turns a loaded track and a list of events into the two halves of a new source. The sounds come
 * from the source text with its music lines cut out, or from the block written out when there was
 * no source. The events are printed one per row under the track's channel names, and a caller
 * joins both texts.
 */
#include "performancesource.h"

#include <map>
#include <sstream>

#include "format/sourcetext.h"
#include "format/sourcewriter.h"

namespace OrvexTool {

std::string soundsText(const LoadedTrack& track, bool keepTempo)
{
    if (!track.fromSource) {
        TrackBlock sounds = track.block;
        sounds.events.clear();
        return writeSource(sounds);
    }
    // The source compiled, so every block it opens has its end.
    SourceText source(track.name);
    std::vector<Line> lines = splitLines(track.sourceText);
    std::vector<bool> music;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& word = lines[i].tokens[0].text;
        size_t last = i;
        if (word == "pattern" || word == "events")
            last = source.blockEnd(lines, i);
        else if (word != "sequence" && (keepTempo || word != "tempo"))
            continue;
        music.resize(lines[last].number + 1);
        for (int number = lines[i].number; number <= lines[last].number; ++number)
            music[number] = true;
        i = last;
    }
    std::string text;
    std::istringstream in(track.sourceText);
    std::string row;
    // Rows beyond the last mark have no entry and are kept.
    for (int number = 1; std::getline(in, row); ++number)
        if (number >= static_cast<int>(music.size()) || !music[number])
            text += row + "\n";
    return text;
}

std::string eventsText(const LoadedTrack& track, const std::vector<PlayedEvent>& events)
{
    // Turned round for lookup by number; if two names share a channel, the later one wins.
    std::map<int, std::string> names;
    for (const auto& name : track.details.channelNames)
        names[name.second] = name.first;
    auto channelText = [&names](int channel) {
        auto found = names.find(channel);
        return found == names.end() ? std::to_string(channel) : found->second;
    };
    std::ostringstream out;
    out << "events\n";
    if (!events.empty() && events[0].frame > 0) {
        EventRecord silence;
        silence.command = 1;
        silence.channel = events[0].event.channel;
        out << "  0 " << eventText(silence, channelText(silence.channel)) << "  # starts the clock at frame 0\n";
    }
    for (const PlayedEvent& played : events)
        out << "  " << played.frame << " " << eventText(played.event, channelText(played.event.channel)) << "\n";
    out << "end\n";
    return out.str();
}

} // namespace OrvexTool
