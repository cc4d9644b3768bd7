// Text made safe for a terminal: printable ASCII and valid UTF-8 pass, every other byte is
// shown as \xNN; the engine's messages of several lines become one.
#include <gtest/gtest.h>

#include "format/terminaltext.h"

using namespace OrvexTool;

TEST(TerminalText, KeepsTextAndEscapesEveryOtherByte)
{
    const std::pair<std::string, std::string> cases[] = {
        {"unknown statement \"osc1Levl\"", "unknown statement \"osc1Levl\""},
        {"C\xe2\x99\xaf" "4 \xc3\xa9", "C\xe2\x99\xaf" "4 \xc3\xa9"},         // U+266F, U+00E9
        {"\xf0\x9f\x8e\xb9", "\xf0\x9f\x8e\xb9"},                             // U+1F3B9
        {"a\tb\nc\rd\x1b[2J\x7f", "a\\x09b\\x0Ac\\x0Dd\\x1B[2J\\x7F"},
        {std::string("\0z", 2), "\\x00z"},
        {"\x89PNG", "\\x89PNG"},                                              // a lone continuation byte
        {"\xc0\xaf \xe0\x80\xaf", "\\xC0\\xAF \\xE0\\x80\\xAF"},              // overlong forms
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                                  // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                         // above U+10FFFF
        {"\xe2\x99", "\\xE2\\x99"},                                           // cut short at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminalText(c.first), c.second) << c.second;
}

TEST(TerminalText, EngineMessagesBecomeOneLine)
{
    EXPECT_EQ(oneLine("At src/libs/orvex/liborvex/effects/channelmix.cpp:48:\ninputs.Size() == 1"),
              "At src/libs/orvex/liborvex/effects/channelmix.cpp:48: inputs.Size() == 1");
    EXPECT_EQ(oneLine("a\r\n\nb \n"), "a b");
}
