#include "server/protocol/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(Signals, EachHandledSignalHasItsText)
{
    struct Case
    {
        int signum;
        const char* text;
    };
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

// SIGTERM and SIGINT that come while a reply is being written wait for its end: their text
// follows the reply whole. A second one while the first waits ends the process at once,
// without a text; a fault cannot wait.
TEST(SignalsDeathTest, ASignalDuringAReplyComesAfterIt)
{
    const auto writeOut = [](std::string_view text) { (void)!::write(STDOUT_FILENO, text.data(), text.size()); };
    const struct
    {
        std::vector<int> signals;
        const char* output;
    } cases[] = {
        {{SIGTERM}, R"(^\{"res":"ok"\}\{"#error": "Server received SIGTERM signal"\}$)"},
        {{SIGINT}, R"(^\{"res":"ok"\}\{"#error": "Server received SIGINT signal"\}$)"},
        {{SIGTERM, SIGINT}, R"(^\{"res":$)"},
        {{SIGFPE}, R"(^\{"res":\{"#error": "Server received SIGFPE signal"\}$)"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ::dup2(STDERR_FILENO, STDOUT_FILENO);
                install_signal_handlers();
                {
                    const signal_deferral reply;
                    writeOut(R"({"res":)");
                    for (const int signum : c.signals)
                        std::raise(signum);
                    writeOut(R"("ok"})");
                }
                ::_exit(0);
            },
            ::testing::ExitedWithCode(1), c.output)
            << c.output;
    }
}

// A client that reads nothing cannot keep the server waiting for ever: a signal that waits
// for a reply the client does not take, or whose own text it does not take, ends the process
// once the patience is over, without a word.
TEST(SignalsDeathTest, ASignalWaitsForAClientThatReadsNothingOnlySoLong)
{
    // Standard output is a pipe that no one reads; the full pipe blocks the next write.
    const auto fillAPipeAsStandardOutput = [] {
        int ends[2];
        if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0)
            ::_exit(2);
        ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(STDOUT_FILENO, block.data(), block.size()) > 0) {
        }
        ::fcntl(STDOUT_FILENO, F_SETFL, 0);
    };
    for (const bool duringAReply : {true, false}) {
        EXPECT_EXIT(
            {
                fillAPipeAsStandardOutput();
                install_signal_handlers(1);
                if (duringAReply) {
                    const signal_deferral reply;
                    std::raise(SIGTERM);
                    (void)!::write(STDOUT_FILENO, "{}", 2);
                } else {
                    std::raise(SIGTERM);
                }
                ::_exit(0);
            },
            ::testing::ExitedWithCode(1), "")
            << duringAReply;
    }
}

// Recurses until the stack is exhausted; the sum keeps every frame alive.
std::size_t exhaustTheStack(std::size_t depth)
{
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (depth == static_cast<std::size_t>(-1))
        return frame[0];
    return exhaustTheStack(depth + 1) + frame[0];
}

TEST(SignalsDeathTest, AStackOverflowIsReportedLikeAnyOtherFault)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports stack overflows itself";
#else
    // The handler runs on a stack of its own, so even a fault caused by an exhausted stack
    // yields its text. Standard output is sent to standard error here to be matched.
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            install_signal_handlers();
            exhaustTheStack(0);
        },
        ::testing::ExitedWithCode(1), R"(\{"#error": "Server received SIGSEGV signal"\})");
#endif
}

}  // namespace
