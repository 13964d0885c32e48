#ifndef VASKEL_SERVER_OPTION_COMMANDS_H
#define VASKEL_SERVER_OPTION_COMMANDS_H

// The commands "getOptionsInfo" and "setOptions" over the session's verification options.

#include "server/session/engine_session.h"
#include "server/protocol/message_io.h"

#include <string>

// The text of `text` up to its first newline, newline excluded; all of it when it has none.
std::string firstLine(const std::string& text);

// "getOptionsInfo": reads "args" (a text, ignored) and the closing brace; replies with the
// session's options description document as the "info" text.
void get_options_info(message_reader& reader, message_writer& writer, const EngineSession& session);

// "setOptions": reads "args" (the option text) and the closing brace; applies the text's
// first line to the session's options and replies with an empty "info" text. Errors
// propagate to the request loop, which answers them; the options are then unchanged.
void set_options(message_reader& reader, message_writer& writer, EngineSession& session);

#endif
