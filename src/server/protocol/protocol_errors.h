#ifndef VASKEL_SERVER_PROTOCOL_ERRORS_H
#define VASKEL_SERVER_PROTOCOL_ERRORS_H

// Errors of the conversation with the client. The request loop answers each with an error
// object whose text is the message, and goes on with the next request.

#include <stdexcept>
#include <string>

// A request the protocol cannot serve.
class protocol_error : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// A request named a command that the command table does not hold; the message is the name.
class unknown_command_error : public protocol_error
{
public:
    explicit unknown_command_error(const std::string& command) : protocol_error(command) {}
};

// The client answered a progress report with a command other than "continue" or
// "interrupt"; the message is the command.
class unexpected_command_error : public protocol_error
{
public:
    explicit unexpected_command_error(const std::string& command) : protocol_error(command) {}
};

#endif
