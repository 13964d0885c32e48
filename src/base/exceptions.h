#ifndef VASKEL_BASE_EXCEPTIONS_H
#define VASKEL_BASE_EXCEPTIONS_H

// The engine's exception family. Every error that a request can cause is one of these
// (or a std::exception), thrown by value and turned into an error reply by the protocol
// loop. Messages are printf-formatted into a fixed buffer: at most 255 characters are
// kept, the rest is cut. Texts beginning with "$" are message keys the client translates.

#include <cstdarg>
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

class VaskelException : public std::exception
{
public:
    static constexpr std::size_t messageCapacity = 256;

    const char* what() const noexcept override { return message; }

protected:
    VaskelException() noexcept { message[0] = '\0'; }
    // Formats into the buffer; a text longer than 255 characters is cut there.
    void format(const char* fmt, va_list args) noexcept;
    // Copies the text verbatim (it is never used as a format).
    void setMessage(const char* text) noexcept;

private:
    char message[messageCapacity];
};

// Errors of the model checker's set-up and of property checks.
class SystemException : public VaskelException
{
public:
    explicit SystemException(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));
};

// Errors found at run time: start-up checks, statistical parameters, learning, run-time model.
class RuntimeException : public VaskelException
{
public:
    explicit RuntimeException(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));

protected:
    RuntimeException() noexcept = default;
};

// An options text that cannot be applied.
class InvalidOptionsException : public VaskelException
{
public:
    explicit InvalidOptionsException(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));
};

// Computing a successor failed; carries the texts of the state and of the transition.
// The message is stored verbatim. Copies own copies of both texts.
class SuccessorException : public RuntimeException
{
public:
    SuccessorException(const char* state, const char* transition, const char* message);

    const std::string& getState() const noexcept { return state; }
    const std::string& getTransition() const noexcept { return transition; }

private:
    std::string state;
    std::string transition;
};

// An internal invariant of the engine does not hold: a defect of ours, never of the input.
class Bug : public VaskelException
{
public:
    explicit Bug(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));
};

// A query, option combination or operation that the engine does not support, raised with a
// message key or a plain sentence. It is a standard logic error with no model position; the
// protocol loop answers it with a positioned error whose position is empty.
class LogicError : public std::logic_error
{
public:
    // printf-style from a literal format; the message is cut at 255 characters.
    explicit LogicError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // A finished text, kept verbatim (never read as a format): use this for texts that
    // carry names or values from a model or a request.
    explicit LogicError(const std::string& message) : std::logic_error(message) {}
};

#endif
