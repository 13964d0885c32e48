#ifndef VASKEL_SERVER_MESSAGE_IO_H
#define VASKEL_SERVER_MESSAGE_IO_H

// The reader and the writer that every command body receives: a closed choice among the
// wire formats, of which JSON is the only one. A body reaches the format it speaks with
// std::visit (or std::get<json_reader> / std::get<json_writer>). Neither is ever empty.

#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"

#include <variant>

using message_reader = std::variant<json_reader>;
using message_writer = std::variant<json_writer>;

#endif
