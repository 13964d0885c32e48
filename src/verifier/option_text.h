#ifndef VASKEL_VERIFIER_OPTION_TEXT_H
#define VASKEL_VERIFIER_OPTION_TEXT_H

// Applying option text to a VerificationOptions record.
//
// Option text is a Unix-style command line: blanks and tabs separate words, single and
// double quotes group them, a backslash escapes the next character. The words are parsed
// against `makeAllOptions` (verifier/option_groups.h); the bound values are written into
// the record, every switch not given is cleared, and `applyOptions` validates, clamps and
// interprets the rest.
//
// Errors: text the splitter cannot read (an unknown escape sequence, a trailing backslash)
// raises OptionsException ("Invalid option text: ..."). Words the parser rejects (unknown
// options, values that do not convert, an option given twice) raise the program-options
// library's errors (std::logic_error) before anything reaches the record; their texts are
// built once when they are thrown, so a word holding a placeholder of the library's
// message templates ("%value%") comes back as written. Values out of range raise
// OptionsException; the record then
// holds whatever was written before the failing check, so callers that must not see a
// half-applied text apply it to a copy and keep the copy only on success.

#include "verifier/verification_options.h"

#include <boost/program_options/variables_map.hpp>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Applies one line of option text.
void parseOptionString(VerificationOptions& options, const std::string& text);

// A command line that names no files, or not one or two, or an option that does not exist:
// its text says what is wrong, for the user to try again.
class CommandLineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Applies a command line. Words that are not options name the files: one word the model file,
// whose query file is the model file name with its extension replaced by ".q"; two words the
// model and the query file. A word that starts with "-" but is no option ("unrecognised
// option '-z'"), any other number of file names ("invalid number of arguments"), or a single
// model name without extension raise CommandLineError; the rest raise as option text does.
void parseCommandLine(VerificationOptions& options, int argc, const char* const argv[]);

// Applies (name, value) pairs, names spelled as on a command line ("--alpha", "-a").
void parseOptionPairs(VerificationOptions& options, const std::vector<std::pair<std::string, std::string>>& pairs);

// Validates and interprets parsed values into the record, in a fixed order; throws
// OptionsException for values out of range. `values` must come from parsing against
// `makeAllOptions`.
void applyOptions(const boost::program_options::variables_map& values, VerificationOptions& options);

#endif
