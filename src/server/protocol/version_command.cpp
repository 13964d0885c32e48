/*
 * Replies with the build's version text, using generic visitors that serve each reader and writer
 * format alike.
 */
#include "server/protocol/version_command.h"

#include <string>

#ifndef VASKEL_VERSION
#error "VASKEL_VERSION must be defined by the build"
#endif

std::string_view version_text() noexcept
{
    // Two adjacent literals join into one static string, so the view never dangles.
    return "Vaskel " VASKEL_VERSION;
}

void get_version(message_reader& reader, message_writer& writer)
{
    std::visit(
        [](auto& in) {
            std::string ignored;
            in.read_field("args", ignored);
            in.end_object();
        },
        reader);
    std::visit([](auto& out) { out.write_reply("ok", version_text()); }, writer);
}
