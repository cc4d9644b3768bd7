// The keys of orvex play as the terminal sends them: plain keys, the cursor keys' and Home's
// sequences, a lone ESC, and a channel typed after m or s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transportkeys.h"

using namespace OrvexTool;

namespace {

std::string decoded(TransportKeys& keys, const std::string& typed)
{
    std::string text;
    for (const TransportCommand& c : keys.decode(reinterpret_cast<const unsigned char*>(typed.data()),
                                                 static_cast<int>(typed.size()))) {
        static const char* const names[] = {"pause", "back", "forward", "home", "loop", "mute", "solo", "stop", "help"};
        text += std::string(text.empty() ? "" : " ") + names[c.kind] + (c.channel.empty() ? "" : ":" + c.channel);
    }
    return text;
}

TEST(TransportKeys, DecodesWhatTheTerminalSends)
{
    struct Case {
        std::vector<std::string> reads; // one decode call each
        std::string commands;           // of the last call
    };
    const Case cases[] = {
        {{" l?q"}, "pause loop help stop"},
        {{"\x1b[D\x1b[C\x1bOD"}, "back forward back"},
        {{"\x1b[H\x1b[1~\x1bOH\x1b[7~"}, "home home home home"},
        {{"\x1b"}, "stop"},                      // a lone ESC at the end of a read
        {{"\x1bl"}, "stop loop"},                // ESC then a key
        {{"\x1b[A\x1b[B\x1b[5~x"}, ""},          // other sequences and keys do nothing
        {{"m3\r"}, "mute:3"},
        {{"sbass\n"}, "solo:bass"},
        {{"m1", "2\r"}, "mute:12"},              // a channel typed over two reads
        {{"m1\x7f" "4\r"}, "mute:4"},            // backspace
        {{"m4\x1b "}, "pause"},                  // ESC drops the channel
        {{"m\r"}, ""},                           // nothing typed
        {{"\x1b[", "D"}, "back"},                // a sequence over two reads
    };
    for (const Case& c : cases) {
        TransportKeys keys;
        std::string last;
        for (const std::string& read : c.reads)
            last = decoded(keys, read);
        EXPECT_EQ(last, c.commands) << c.reads[0];
    }
}

TEST(TransportKeys, PromptsForTheChannelBeingTyped)
{
    TransportKeys keys;
    EXPECT_EQ(keys.prompt(), "");
    decoded(keys, "s1");
    EXPECT_EQ(keys.prompt(), "solo channel: 1");
    decoded(keys, "\r");
    EXPECT_EQ(keys.prompt(), "");
}

} // namespace
