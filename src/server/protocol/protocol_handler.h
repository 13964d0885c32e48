#ifndef VASKEL_SERVER_PROTOCOL_HANDLER_H
#define VASKEL_SERVER_PROTOCOL_HANDLER_H

// The server's request loop, and the listener that exchanges progress reports with the
// client while a long job runs.
//
// The loop announces the protocol with the line "json", then reads one request after the
// other: "{", the field "cmd", and hands the rest of the request to the command's body from
// the table. Every exception that a request raises becomes one error reply and the loop
// goes on; no request, whatever it holds, ends the server. Errors with a position in the
// model become error replies with that position; every other failure becomes an error
// object with its message.
//
// Each request is read whole before its command runs (see json_reader), so a failed request
// is answered with one error and the next pass reads the next request; a malformed one is
// passed over to its end with one error, or up to the start of the next request, which is then
// read whole. Of any two passes one consumes at least one character, so the loop always
// reaches the end of the input.
//
// The output is always a sequence of complete JSON values: a reply that fails while it is
// being written is dropped before the error reply is written.

#include "server/protocol/command_table.h"
#include "server/protocol/message_io.h"
#include "server/session/progress.h"

#include <istream>
#include <ostream>
#include <string>

class protocol_handler : public progress_listener
{
public:
    // Reads requests from `in` and writes replies to `out`; both must outlive the handler.
    // The command table starts empty.
    protocol_handler(std::istream& in, std::ostream& out);
    protocol_handler(const protocol_handler&) = delete;
    protocol_handler& operator=(const protocol_handler&) = delete;
    // The session forgets the handler if it listens to progress through it (getSystemInfo
    // registers it), so that no later job reports to a handler that is gone.
    ~protocol_handler();

    // Serves requests until the input ends, then writes a newline. Returns only then. When
    // the input ended, the last reply before the newline is the end-of-input error (also
    // after a request that the end broke off, which has its own error first).
    void run();

    // Writes a progress report and reads the client's answer: true for "interrupt", false
    // for "continue"; any other command throws `unexpected_command_error`. Called while a
    // command runs, between replies.
    bool onProgress(const progress_info& info) override;

    // The commands served, by name (see `get_command_map`).
    command_map commands;

private:
    void serve_request();
    // Answers the exception being handled; returns the message of the reply.
    std::string answer_failed_request();

    std::ostream& out;
    message_reader reader;
    message_writer writer;
};

#endif
