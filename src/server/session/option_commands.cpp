#include "server/session/option_commands.h"

#include <sstream>

namespace {

// Reads the "args" text and the request's closing brace.
std::string read_text_args(message_reader& reader)
{
    std::string args;
    std::visit(
        [&args](auto& in) {
            in.read_field("args", args);
            in.end_object();
        },
        reader);
    return args;
}

void reply_ok(message_writer& writer, const std::string& info)
{
    std::visit([&info](auto& out) { out.write_reply("ok", info); }, writer);
}

} // namespace

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

void get_options_info(message_reader& reader, message_writer& writer, const EngineSession& session)
{
    read_text_args(reader);
    // A stream of its own, so that the protocol's number format does not reach the document.
    std::ostringstream document;
    session.writeOptionsInfo(document);
    reply_ok(writer, document.str());
}

void set_options(message_reader& reader, message_writer& writer, EngineSession& session)
{
    session.setOptions(firstLine(read_text_args(reader)));
    reply_ok(writer, "");
}
