/*
 * Checks the message built for a signal number and the exit status of a process that receives a
 * handled signal. The messages are tested by calling the formatter directly; the handlers run in a
 * death test's child process, because they end the process they run in.
 */
#include "server/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

TEST(Signals, EachHandledSignalHasItsText)
{
    struct Case
    {
        int signum;
        const char* text;
    };
    // Numbers outside the six named signals appear as digits; SIGUSR1 is 10 on common Linux
    // platforms. The last case is the smallest int, whose minus sign and ten digits must fit the
    // buffer.
    const Case cases[] = {
        {SIGINT, R"({"#error": "Server received SIGINT signal"})"},
        {SIGILL, R"({"#error": "Server received SIGILL signal"})"},
        {SIGABRT, R"({"#error": "Server received SIGABRT signal"})"},
        {SIGFPE, R"({"#error": "Server received SIGFPE signal"})"},
        {SIGSEGV, R"({"#error": "Server received SIGSEGV signal"})"},
        {SIGTERM, R"({"#error": "Server received SIGTERM signal"})"},
        {SIGUSR1, R"({"#error": "Server received signal 10"})"},
        {0, R"({"#error": "Server received signal 0"})"},
        {-2147483647 - 1, R"({"#error": "Server received signal -2147483648"})"},
    };
    for (const Case& c : cases) {
        char scratch[signalMessageCapacity];
        EXPECT_EQ(std::string(signal_message(c.signum, scratch)), c.text);
    }
}

TEST(SignalsDeathTest, AHandledSignalEndsTheProcessWithStatusOne)
{
    for (const int signum : {SIGTERM, SIGINT, SIGSEGV}) {
        EXPECT_EXIT(
            {
                install_signal_handlers();
                std::raise(signum);
            },
            ::testing::ExitedWithCode(1), "")
            << signum;
    }
}

}  // namespace
