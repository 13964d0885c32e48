/*
 * Pins down how the exception types build and carry their messages: formatted texts with their
 * cut, texts taken verbatim, and what a copy keeps. The tests compare what() with the expected
 * text and catch some exceptions through a base type, as a handler elsewhere would.
 */
#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(Exceptions, LongMessageIsCutAt255Characters)
{
    const std::string text(300, 'a');
    const RuntimeException e("%s", text.c_str());
    // The 300 characters come back as the first 255. Comparing whole strings checks both the
    // length and the content.
    EXPECT_EQ(std::string(e.what()), text.substr(0, 255));
}

TEST(Exceptions, FormatsArguments)
{
    EXPECT_STREQ(RuntimeException("Invalid theta-delta = %g", 1.5).what(), "Invalid theta-delta = 1.5");
    EXPECT_STREQ(SystemException("$Property_cannot_be_checked_on_this_system").what(),
                 "$Property_cannot_be_checked_on_this_system");
}

TEST(Exceptions, SuccessorExceptionIsCopyableAndTakesMessageVerbatim)
{
    // Each text holds a conversion such as %s or %n, so formatting any of them by mistake would
    // change it or read arguments that are not there.
    SuccessorException original("state %s", "edge %d", "$Overflow %n");
    const SuccessorException copy = original;
    EXPECT_STREQ(copy.what(), "$Overflow %n");
    EXPECT_EQ(copy.getState(), "state %s");
    EXPECT_EQ(copy.getTransition(), "edge %d");
    // Caught through the family's base.
    try {
        throw copy;
    } catch (const VaskelException& e) {
        EXPECT_STREQ(e.what(), "$Overflow %n");
    }
}

TEST(Exceptions, LogicErrorFromATextKeepsItVerbatimAndWhole)
{
    // A text that is not a format: percent signs stay, and nothing cuts it.
    const std::string text = "Query 100% unsupported: %s %n " + std::string(300, 'x');
    EXPECT_EQ(std::string(LogicError(text).what()), text);
}

TEST(Exceptions, LogicErrorIsAStandardLogicError)
{
    try {
        throw LogicError("Randomized exploration is supported only for %s queries.", "A[] and E<>");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Randomized exploration is supported only for A[] and E<> queries.");
    }
}
