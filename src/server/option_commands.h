#ifndef VASKEL_SERVER_OPTION_COMMANDS_H
#define VASKEL_SERVER_OPTION_COMMANDS_H

// The commands "getOptionsInfo" and "setOptions", and the session's verification options
// that they describe and change.

#include "server/message_io.h"
#include "verifier/verification_options.h"

#include <string>

// The session's verification options: the defaults every option text starts from, and the
// record in force, which every new model checker copies. Both are made together at start,
// so they share the seed read from the clock.
struct SessionOptions
{
    SessionOptions() : current(defaults) {}

    const VerificationOptions defaults;
    VerificationOptions current;

    // Applies option text, starting again from the defaults, so options the text does not
    // name return to their defaults. The text is applied to a copy that replaces `current`
    // only when it applies without error; on error `current` stays as it was and the
    // error propagates (the option library's errors or OptionsException, all
    // std::logic_error). Returns the record that was in force before.
    VerificationOptions apply(const std::string& text);
};

// The options of this process's session, made on first use.
// (They move into the session object once it holds the model and its checker.)
SessionOptions& sessionOptions();

// The text of `text` up to its first newline, newline excluded; all of it when it has none.
std::string firstLine(const std::string& text);

// "getOptionsInfo": reads "args" (a text, ignored) and the closing brace; replies with the
// options description document of `options` as the "info" text.
void get_options_info(message_reader& reader, message_writer& writer, const SessionOptions& options);

// "setOptions": reads "args" (the option text) and the closing brace; applies the text's
// first line to `options` and replies with an empty "info" text. Errors propagate to the
// request loop, which answers them; the options are then unchanged.
void set_options(message_reader& reader, message_writer& writer, SessionOptions& options);

#endif
