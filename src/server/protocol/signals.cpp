#include "server/protocol/signals.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

struct SignalText
{
    int signum;
    std::string_view text;
};

constexpr SignalText handledSignals[] = {
    {SIGSEGV, "{\"#error\": \"Server received SIGSEGV signal\"}"},
    {SIGILL, "{\"#error\": \"Server received SIGILL signal\"}"},
    {SIGABRT, "{\"#error\": \"Server received SIGABRT signal\"}"},
    {SIGFPE, "{\"#error\": \"Server received SIGFPE signal\"}"},
    {SIGTERM, "{\"#error\": \"Server received SIGTERM signal\"}"},
    {SIGINT, "{\"#error\": \"Server received SIGINT signal\"}"},
};

// Appends `text` at `at` and returns the position after it.
char* append(char* at, std::string_view text) noexcept
{
    for (const char c : text)
        *at++ = c;
    return at;
}

// Appends `value` in decimal (with a minus sign when negative).
char* appendDecimal(char* at, int value) noexcept
{
    long magnitude = value;
    if (magnitude < 0) {
        *at++ = '-';
        magnitude = -magnitude;
    }
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

void writeAll(int fd, std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// How many signal_deferral scopes are open, and the signal that came meanwhile (0: none).
// Only the handler writes `deferredSignal`; only the scopes write `openDeferrals`.
volatile std::sig_atomic_t openDeferrals = 0;
volatile std::sig_atomic_t deferredSignal = 0;

// The seconds a handled signal gives the output before the process ends without it; set
// once, before the handlers are installed.
unsigned patience = defaultSignalPatience;
volatile std::sig_atomic_t waitLimited = 0;

bool canWait(int signum)
{
    return signum == SIGTERM || signum == SIGINT;
}

void on_patience_over(int) noexcept
{
    ::_exit(1);
}

// Ends the process `patience` seconds after the first handled signal, unless it has ended by
// then: a write to a client that reads nothing would block for ever.
void limitTheWait() noexcept
{
    if (waitLimited != 0)
        return;
    waitLimited = 1;
    struct sigaction action = {};
    action.sa_handler = on_patience_over;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(patience);
}

// The handler installed: a signal that can wait does while a reply is being written.
void on_signal(int signum) noexcept
{
    limitTheWait();
    if (canWait(signum) && openDeferrals > 0) {
        if (deferredSignal != 0)
            ::_exit(1);
        deferredSignal = signum;
        return;
    }
    handle_signal(signum);
}

}  // namespace

signal_deferral::signal_deferral() noexcept
{
    openDeferrals = openDeferrals + 1;
}

signal_deferral::~signal_deferral()
{
    openDeferrals = openDeferrals - 1;
    // A signal that comes once the count is 0 is handled by the handler at once.
    if (openDeferrals == 0 && deferredSignal != 0)
        handle_signal(deferredSignal);
}

std::string_view signal_message(int signum, char (&scratch)[signalMessageCapacity]) noexcept
{
    for (const SignalText& entry : handledSignals) {
        if (entry.signum == signum)
            return entry.text;
    }
    char* end = append(scratch, "{\"#error\": \"Server received signal ");
    end = appendDecimal(end, signum);
    end = append(end, "\"}");
    return {scratch, static_cast<std::size_t>(end - scratch)};
}

void handle_signal(int signum) noexcept
{
    char scratch[signalMessageCapacity];
    writeAll(STDOUT_FILENO, signal_message(signum, scratch));
    ::_exit(1);
}

void install_signal_handlers(unsigned patienceSeconds)
{
    patience = patienceSeconds > 0 ? patienceSeconds : 1;
    // The handler runs on a stack of its own, so that a fault caused by an exhausted stack
    // is reported too. It needs little: a few hundred bytes of frame for the text.
    static char handlerStack[64 * 1024];
    stack_t alternate = {};
    alternate.ss_sp = handlerStack;
    alternate.ss_size = sizeof handlerStack;
    ::sigaltstack(&alternate, nullptr);

    // Like `signal` of the system library: the handler stays installed and interrupted
    // reads are restarted.
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    for (const SignalText& entry : handledSignals)
        ::sigaction(entry.signum, &action, nullptr);
}
