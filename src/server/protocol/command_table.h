#ifndef VASKEL_SERVER_COMMAND_TABLE_H
#define VASKEL_SERVER_COMMAND_TABLE_H

// The table of protocol commands: command name to the body that serves it.
//
// A body is called with the reader positioned just after the value of "cmd". It reads the
// field "args" and the request's closing brace itself, then writes exactly one reply (for
// instance with `json_writer::write_reply`) or throws; the request loop turns the exception
// into an error reply.

#include "server/protocol/message_io.h"
#include "server/session/progress.h"

#include <functional>
#include <map>
#include <string>

using command_handler = std::function<void(message_reader&, message_writer&)>;

// Ordered byte-wise by name; lookups are exact and case-sensitive.
using command_map = std::map<std::string, command_handler>;

// Every command the server serves. `listener` receives the progress reports of the jobs
// that the commands start; it must outlive the table.
command_map get_command_map(progress_listener& listener);

#endif
