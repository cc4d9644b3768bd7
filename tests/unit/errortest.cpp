#include "liborvex/policy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Errors, CheckMessageNamesFileLineAndText)
{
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
    DSException e("DSERR_BUFFERLOST", "The buffer memory has been lost.", "dsbufferSecondary.Lock");
    EXPECT_EQ(std::string(e.what()),
              "DS Error at dsbufferSecondary.Lock:\nCode=DSERR_BUFFERLOST\nDescription=The buffer memory has been lost.");
}

TEST(Errors, Win32ExceptionCarriesSystemText)
{
    EXPECT_EQ(std::string(Win32Exception(EAGAIN).what()), strerror(EAGAIN));
    EXPECT_EQ(std::string(Win32Exception(0).what()), "");
}

TEST(Errors, ExceptionsCopyTheirMessage)
{
    Exception original("first");
    Exception copy(original);
    Exception assigned("x");
    assigned = original;
    EXPECT_STREQ(copy.what(), "first");
    EXPECT_STREQ(assigned.what(), "first");
}

} // namespace
