/*
 * Fills in the messages of the exception classes: most are formatted straight into the buffer
 * inside the object, while LogicError builds a string for its standard base class.
 */
#include "base/exceptions.h"

#include <cstdio>
#include <cstring>

void VaskelException::format(const char* fmt, va_list args) noexcept
{
    // The capacity counts the terminating null, so a 300-character text leaves 255 characters and
    // a null in message[255].
    std::vsnprintf(message, messageCapacity, fmt, args);
}

void VaskelException::setMessage(const char* text) noexcept
{
    // Passing the text through "%s" keeps a percent sign in it from being read as a conversion.
    std::snprintf(message, messageCapacity, "%s", text);
}

#define VASKEL_FORMATTING_CONSTRUCTOR(Class)                                                                 \
    Class::Class(const char* fmt, ...) noexcept                                                              \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, fmt);                                                                                 \
        format(fmt, args);                                                                                   \
        va_end(args);                                                                                        \
    }

VASKEL_FORMATTING_CONSTRUCTOR(SystemException)
VASKEL_FORMATTING_CONSTRUCTOR(RuntimeException)
VASKEL_FORMATTING_CONSTRUCTOR(InvalidOptionsException)
VASKEL_FORMATTING_CONSTRUCTOR(Bug)

#undef VASKEL_FORMATTING_CONSTRUCTOR

namespace {
std::string formatMessage(const char* fmt, va_list args)
{
    char message[VaskelException::messageCapacity];
    std::vsnprintf(message, sizeof message, fmt, args);
    return message;
}
}  // namespace

LogicError::LogicError(const char* fmt, ...): std::logic_error(std::string())
{
    va_list args;
    va_start(args, fmt);
    // The arguments can be read only in the body, once the base is already built, so its empty
    // message is replaced by assignment.
    static_cast<std::logic_error&>(*this) = std::logic_error(formatMessage(fmt, args));
    va_end(args);
}

// A null state or transition becomes an empty text, as std::string cannot take a null pointer;
// message is not checked and must not be null.
SuccessorException::SuccessorException(const char* state, const char* transition, const char* message)
    : state(state ? state : ""), transition(transition ? transition : "")
{
    setMessage(message);
}
