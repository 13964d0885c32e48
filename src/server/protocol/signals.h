#ifndef VASKEL_SERVER_SIGNALS_H
#define VASKEL_SERVER_SIGNALS_H

// The fatal-signal handling of the server process.
//
// On SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGTERM and SIGINT the server writes one error
// object naming the signal, such as {"#error": "Server received SIGTERM signal"} (note the
// blank after the colon, and no newline), to standard output and ends with status 1. The
// handler does only what is safe inside a signal handler: it writes a text prepared in
// advance with write(2) and ends with _exit(1). Replies are flushed whole as they are
// written, so the text follows every earlier reply; SIGTERM and SIGINT that come while a
// reply is being written wait until it is complete (see `signal_deferral`). A client that
// reads nothing keeps a reply, and the text, from ever being written: from the signal on, the
// process waits at most a bounded time (`install_signal_handlers`) and then ends with status
// 1 without a word. Other signals keep their default action (SIGPIPE in particular ends the
// process silently).

#include <cstddef>
#include <string_view>

// How long, in seconds, a handled signal waits for the reply being written and for its own
// text to be taken by the client.
inline constexpr unsigned defaultSignalPatience = 5;

// Room for the text of any signal number.
inline constexpr std::size_t signalMessageCapacity = 64;

// The text written for `signum`: a fixed text for the six handled signals, otherwise
// {"#error": "Server received signal <number>"} formatted into `scratch`. Safe inside a
// signal handler (no allocation, no locale).
std::string_view signal_message(int signum, char (&scratch)[signalMessageCapacity]) noexcept;

// Writes the signal's text to standard output and ends the process with status 1.
[[noreturn]] void handle_signal(int signum) noexcept;

// While one lives, SIGTERM and SIGINT wait: the writer of a reply holds one while it hands
// the reply to standard output, so that a signal's text comes after the reply, never inside
// it. When the last one ends, a signal that came meanwhile is handled (its text written,
// status 1). A second such signal while one waits ends the process at once, without a text
// (the reply is then cut off): a client that reads nothing can still stop the server. Faults
// (SIGSEGV, SIGILL, SIGABRT, SIGFPE) cannot wait and are reported at once. Nests; safe
// against a signal at any point.
class signal_deferral
{
public:
    signal_deferral() noexcept;
    ~signal_deferral();
    signal_deferral(const signal_deferral&) = delete;
    signal_deferral& operator=(const signal_deferral&) = delete;
};

// Installs `handle_signal` for the six signals, in the order SIGSEGV, SIGILL, SIGABRT,
// SIGFPE, SIGTERM, SIGINT. The handler stays installed and runs on a stack of its own (so a
// stack overflow is reported as SIGSEGV like any other fault). Once one of them comes, the
// process ends within `patienceSeconds` (at least 1) however the output stands: SIGALRM is
// then the process's to use.
void install_signal_handlers(unsigned patienceSeconds = defaultSignalPatience);

#endif
