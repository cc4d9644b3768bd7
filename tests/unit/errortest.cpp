/*
 * Pins the wording of the library's error types by comparing what() as a whole string, so a change
 * in punctuation or a line break fails here as much as a wrong code.
 */
#include "liborvex/policy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Errors, CheckMessageNamesFileLineAndText)
{
    // The line is passed in as 80, so the expected text holds when code here moves.
    try {
        Orvex::check(false, 80, "the text");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "At tests/unit/errortest.cpp:80:\nthe text");
    }
    EXPECT_NO_THROW(Orvex::check(true, 1, "never"));
}

TEST(Errors, ToStringFormatsDecimal)
{
    EXPECT_STREQ(Orvex::toString(-5).text, "-5");
    EXPECT_STREQ(Orvex::toString(0).text, "0");
}

TEST(Errors, DSExceptionHasThreeParts)
{
    // The code is the sound device's: a negated errno value or one of ALSA's own codes.
    EXPECT_EQ(std::string(DSException(-EPIPE, "dsbufferSecondary.Lock").what()),
              "DS Error at dsbufferSecondary.Lock:\nCode=EPIPE\nDescription=Broken pipe");
    EXPECT_EQ(std::string(DSException(-500000, "dsbufferSecondary.Lock").what()),
              "DS Error at dsbufferSecondary.Lock:\nCode=SND_ERROR_INCOMPATIBLE_VERSION\n"
              "Description=Sound protocol is not compatible");
}

TEST(Errors, Win32ExceptionCarriesSystemText)
{
    EXPECT_EQ(std::string(Win32Exception(EAGAIN).what()), strerror(EAGAIN));
    // Code 0 gives an empty text, not the "Success" that glibc's strerror(0) returns.
    EXPECT_EQ(std::string(Win32Exception(0).what()), "");
}

TEST(Errors, ExceptionsCopyTheirMessage)
{
    Exception original("first");
    Exception copy(original);
    Exception assigned("x");
    // The target already holds "x", so the assignment has to replace a message, not just fill an
    // empty one.
    assigned = original;
    EXPECT_STREQ(copy.what(), "first");
    EXPECT_STREQ(assigned.what(), "first");
}

} // namespace
