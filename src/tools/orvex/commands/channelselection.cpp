/*
 * Turns the texts of --solo and --mute into sets of channels and edits the track's mix nodes to
 * match. The texts are resolved to numbers first, then sorted into channels silenced whole and
 * channels that keep their sends, then applied to a copy of the block that replaces the track's
 * own. Separately, it names the stems of the channels that play, refusing two of the same name.
 */
#include "commands/channelselection.h"

#include <map>

#include "commands/arguments.h"
#include "format/floattext.h"

namespace OrvexTool {

std::set<int> channelList(const std::string& text, const SourceDetails& details, const char* option)
{
    std::set<int> channels;
    size_t start = 0;
    // The bound is inclusive so that the empty item after a trailing comma is still looked at:
    // "1," is refused like any other item that is neither a name nor a number.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Names go first, so a patch named "3" hides channel number 3.
        auto named = details.channelNames.find(item);
        if (named != details.channelNames.end())
            channels.insert(named->second);
        else
            channels.insert(static_cast<int>(wholeNumber(item, option, 0, channelCount - 1)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return channels;
}

Muting mutedChannels(const std::string& solo, const std::string& mute, const SourceDetails& details)
{
    Muting muted;
    if (!solo.empty()) {
        std::set<int> kept = channelList(solo, details, "--solo");
        // Channels from firstBus up are buses and the set is sorted, so one lookup finds a named
        // bus and the smallest element tells whether an instrument is named.
        bool busNamed = kept.lower_bound(firstBus) != kept.end();
        bool instrumentNamed = kept.begin() != kept.end() && *kept.begin() < firstBus;
        for (int channel = 0; channel < channelCount; ++channel) {
            // Soloing one instrument leaves the buses alone and mutes the other instruments whole.
            // Soloing one bus mutes the other buses whole and puts every instrument in outputs.
            if (kept.count(channel) || (channel >= firstBus && !busNamed))
                continue;
            if (channel < firstBus && !instrumentNamed)
                muted.outputs.insert(channel);
            else
                muted.channels.insert(channel);
        }
    }
    if (!mute.empty())
        for (int channel : channelList(mute, details, "--mute")) {
            // Mute wins over solo: a channel that was to keep its sends loses them too, and stays
            // in one set only.
            muted.outputs.erase(channel);
            muted.channels.insert(channel);
        }
    return muted;
}

void muteChannels(TrackBlock& block, const std::set<int>& channels, bool keepSends)
{
    const int volume = nodeParameterIndex(*nodeKindByType(Orvex::nodeChannelMix), "volume");
    for (int channel : channels)
        for (NodeRecord& node : block.chains[channel].nodes)
            if (node.type == Orvex::nodeChannelMix) {
                // Parameters are stored as bit patterns, so the zero goes in through floatBits.
                node.parameterBits[volume] = floatBits(0.0f);
                for (int send = 0; send < mixSendCount && !keepSends; ++send)
                    node.parameterBits[mixSendsIndex() + send] = floatBits(0.0f);
            }
}

void applySoloAndMute(LoadedTrack& track, const std::string& solo, const std::string& mute)
{
    if (solo.empty() && mute.empty())
        return;
    // Working on a copy leaves the track untouched when a list is refused with UsageError.
    // replaceBlock then rewrites the bytes and has the engine check them.
    TrackBlock block = track.block;
    Muting muted = mutedChannels(solo, mute, track.details);
    muteChannels(block, muted.channels);
    muteChannels(block, muted.outputs, true);
    replaceBlock(track, block);
}

std::vector<std::pair<int, std::string>> stemChannels(const LoadedTrack& track)
{
    // Inverts the name-to-channel map; if several names share a channel, the last one visited
    // stays.
    std::map<int, std::string> named;
    for (const auto& name : track.details.channelNames)
        named[name.second] = name.first;
    std::vector<std::pair<int, std::string>> stems;
    std::map<std::string, int> taken;
    for (int channel = 0; channel < channelCount; ++channel) {
        bool plays = channel < firstBus ? track.block.hasPatch(channel) : !track.block.chains[channel].nodes.empty();
        if (!plays)
            continue;
        std::string name = named.count(channel) ? named[channel]
                                                : (channel < firstBus ? "channel" : "bus") + std::to_string(channel);
        // emplace keeps the first holder of a name, which the message needs. A clash can come from
        // a default name: channel 1 named "channel0" beside an unnamed channel 0 that also plays.
        auto other = taken.emplace(name, channel);
        if (!other.second)
            throw Rejected(track.name + ": the stems of " +
                           channelLabel(other.first->second, track.details.channelNames) + " and " +
                           channelLabel(channel, track.details.channelNames) + " would both be named " + name +
                           ".wav; rename the patch");
        stems.push_back({channel, name});
    }
    return stems;
}

} // namespace OrvexTool
