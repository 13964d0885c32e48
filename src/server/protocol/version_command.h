#ifndef VASKEL_SERVER_VERSION_COMMAND_H
#define VASKEL_SERVER_VERSION_COMMAND_H

// The command "getVersion": answers {"res":"ok","info":<version text>}.

#include "server/protocol/message_io.h"

#include <string_view>

// The program's version text, fixed at build time ("Vaskel" and the project version).
std::string_view version_text() noexcept;

// Reads "args" (a text, ignored) and the closing brace, then replies with the version text.
void get_version(message_reader& reader, message_writer& writer);

#endif
