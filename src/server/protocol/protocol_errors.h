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

// The client's answer to a progress report could not be read: the conversation failed, not
// the job that reported. A query run lets it through to the request loop.
class progress_answer_error : public protocol_error
{
public:
    using protocol_error::protocol_error;
};

// The client answered a progress report with a command other than "continue" or
// "interrupt"; the message is the command.
class unexpected_command_error : public progress_answer_error
{
public:
    explicit unexpected_command_error(const std::string& command) : progress_answer_error(command) {}
};

#endif
