/*
 * Turns raw terminal bytes into transport commands with a state machine that takes one byte at a
 * time. Plain keys map straight to commands, while a cursor sequence or a channel name is gathered
 * in members that outlive the call, so a name typed over several calls still ends as one command.
 * prompt() reads those same members to show the channel typed so far.
 */
#include "transportkeys.h"

namespace OrvexTool {

const char* const TransportKeys::keyList =
    "keys: space pause/resume; left/right one bar back/on (5 s without a tempo); Home the start; "
    "l loop the current bar (again: no loop); m or s, a channel number or name, Enter: mute or solo it "
    "(again: undo); q or ESC stop; ? this list";

std::vector<TransportCommand> TransportKeys::decode(const unsigned char* typed, int count)
{
    std::vector<TransportCommand> commands;
    for (int i = 0; i < count; i++) {
        const char c = static_cast<char>(typed[i]);
        switch (state) {
        case State::Escape:
            if (c == '[' || c == 'O') {
                state = State::Sequence;
                sequence.clear();
                continue;
            }
            // Neither [ nor O followed, so the ESC was a key press: ESC then q in one call gives
            // Stop twice.
            commands.push_back({TransportCommand::Stop, ""});
            state = State::Keys;
            break; // the byte after a lone ESC is a key of its own
        case State::Sequence:
            sequence += c;
            // A sequence ends with a letter or '~': ESC [ D left, C right, H or 1~ Home.
            if ((c >= 'A' && c <= 'Z') || c == '~') {
                state = State::Keys;
                if (c == 'D')
                    commands.push_back({TransportCommand::Back, ""});
                else if (c == 'C')
                    commands.push_back({TransportCommand::Forward, ""});
                else if (c == 'H' || sequence == "1~" || sequence == "7~")
                    commands.push_back({TransportCommand::Home, ""});
            }
            // Bypasses the key switch below; a finished sequence without a meaning here, such as
            // ESC [ A, is swallowed whole.
            continue;
        case State::Channel:
            if (c == '\r' || c == '\n') {
                state = State::Keys;
                // Enter with nothing typed leaves channel entry without a command.
                if (!channel.empty())
                    commands.push_back({channelKind, channel});
            } else if (c == 0x1b) {
                state = State::Keys; // ESC drops the channel being typed
            } else if (c == 0x7f || c == '\b') {
                if (!channel.empty())
                    channel.pop_back();
            } else if (c > ' ' && c < 0x7f) {
                // Spaces, control bytes and bytes from 0x80 up are dropped, whether char is signed
                // or not.
                channel += c;
            }
            // Keeps q, l or ? inside a name from acting as commands.
            continue;
        case State::Keys:
            break;
        }
        switch (c) {
        case 0x1b:
            state = State::Escape;
            break;
        case ' ':
            commands.push_back({TransportCommand::Pause, ""});
            break;
        case 'l':
            commands.push_back({TransportCommand::Loop, ""});
            break;
        case 'm':
        case 's':
            state = State::Channel;
            channelKind = c == 'm' ? TransportCommand::Mute : TransportCommand::Solo;
            channel.clear();
            break;
        case 'q':
            commands.push_back({TransportCommand::Stop, ""});
            break;
        case '?':
            commands.push_back({TransportCommand::Help, ""});
            break;
        default:
            break;
        }
    }
    // A lone ESC at the end of what was typed is the key itself: a sequence arrives whole.
    if (state == State::Escape) {
        // Settled here, Escape never lasts into the next call, whereas an unfinished Sequence or
        // Channel does.
        commands.push_back({TransportCommand::Stop, ""});
        state = State::Keys;
    }
    return commands;
}

std::string TransportKeys::prompt() const
{
    if (state != State::Channel)
        return std::string();
    return std::string(channelKind == TransportCommand::Mute ? "mute" : "solo") + " channel: " + channel;
}

} // namespace OrvexTool
