#include "server/option_commands.h"

#include "server/options_description.h"
#include "verifier/option_text.h"

#include <sstream>

namespace {

// Reads the "args" text and the request's closing brace.
std::string read_text_args(message_reader& reader)
{
    std::string args;
    std::visit(
        [&args](auto& in) {
            in.read_field("args", args);
            in.expect('}');
        },
        reader);
    return args;
}

void reply_ok(message_writer& writer, const std::string& info)
{
    std::visit([&info](auto& out) { out.write_reply("ok", info); }, writer);
}

// Brings the model checker in line with changed options. The session holds no model
// checker yet; once it does, this is where it keeps its checker and hands it `after`
// (ModelChecker::setOptions) when `requiresNewModelChecker(before, after)` is false, and
// otherwise releases the checker, then the query parser, and makes a new checker when a
// document is loaded (one with errors included).
void update_model_checker([[maybe_unused]] const VerificationOptions& before,
                          [[maybe_unused]] const VerificationOptions& after)
{
}

} // namespace

VerificationOptions SessionOptions::apply(const std::string& text)
{
    VerificationOptions updated = defaults;
    parseOptionString(updated, text);
    VerificationOptions before = std::move(current);
    current = std::move(updated);
    return before;
}

SessionOptions& sessionOptions()
{
    static SessionOptions options;
    return options;
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

void get_options_info(message_reader& reader, message_writer& writer, const SessionOptions& options)
{
    read_text_args(reader);
    // A stream of its own, so that the protocol's number format does not reach the document.
    std::ostringstream document;
    writeOptionsInfo(document, options.defaults, options.current);
    reply_ok(writer, document.str());
}

void set_options(message_reader& reader, message_writer& writer, SessionOptions& options)
{
    const std::string text = firstLine(read_text_args(reader));
    const VerificationOptions before = options.apply(text);
    update_model_checker(before, options.current);
    reply_ok(writer, "");
}
