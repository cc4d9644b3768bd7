#pragma once
// The keys orvex play takes while it plays, decoded from the bytes typed in the terminal:
// space, the left and right cursor keys, Home, l, m or s followed by a channel and Enter,
// q and ESC, and ?.
#include <string>
#include <vector>

namespace OrvexTool {

struct TransportCommand {
    enum Kind { Pause, Back, Forward, Home, Loop, Mute, Solo, Stop, Help };
    Kind kind;
    std::string channel; // Mute and Solo: the number or name typed
};

class TransportKeys {
public:
    // The commands in the bytes typed since the last call, in order.
    std::vector<TransportCommand> decode(const unsigned char* typed, int count);
    // While a channel is being typed after m or s: "mute channel: 3" (empty otherwise).
    std::string prompt() const;

    static const char* const keyList;

private:
    enum class State { Keys, Escape, Sequence, Channel };
    State state = State::Keys;
    std::string sequence; // after ESC [ or ESC O
    TransportCommand::Kind channelKind = TransportCommand::Mute;
    std::string channel;
};

} // namespace OrvexTool
