#ifndef VASKEL_SERVER_SIGNALS_H
#define VASKEL_SERVER_SIGNALS_H

// The fatal-signal handling of the server process.
//
// On SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGTERM and SIGINT the server writes one error
// object naming the signal, such as {"#error": "Server received SIGTERM signal"} (note the
// blank after the colon, and no newline), to standard output and ends with status 1. The
// handler does only what is safe inside a signal handler: it writes a text prepared in
// advance with write(2) and ends with _exit(1). Replies are flushed whole as they are
// written, so the text follows every earlier reply. Other signals keep their default
// action (SIGPIPE in particular ends the process silently).

#include <cstddef>
#include <string_view>

// Room for the text of any signal number.
inline constexpr std::size_t signalMessageCapacity = 64;

// The text written for `signum`: a fixed text for the six handled signals, otherwise
// {"#error": "Server received signal <number>"} formatted into `scratch`. Safe inside a
// signal handler (no allocation, no locale).
std::string_view signal_message(int signum, char (&scratch)[signalMessageCapacity]) noexcept;

// Writes the signal's text to standard output and ends the process with status 1.
[[noreturn]] void handle_signal(int signum) noexcept;

// Installs `handle_signal` for the six signals, in the order SIGSEGV, SIGILL, SIGABRT,
// SIGFPE, SIGTERM, SIGINT. The handler stays installed and runs on a stack of its own (so a
// stack overflow is reported as SIGSEGV like any other fault).
void install_signal_handlers();

#endif
