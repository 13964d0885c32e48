#ifndef VASKEL_SERVER_ENGINE_SESSION_H
#define VASKEL_SERVER_ENGINE_SESSION_H

// The one session of the server process: what the commands share from one request to the
// next. Today it holds the folders in which libraries of external functions are looked up
// and the verification options; the loaded model, the model checker and the selected
// strategies join it as the commands that need them are built.

#include "verifier/verification_options.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

class EngineSession
{
public:
    // The record every option text starts from: the record defaults, with the seed read
    // from the clock and the old-syntax flag from the environment once, at start-up.
    static const VerificationOptions defaultOptions;

    // Options as `defaultOptions` (so the session's seed is the defaults' seed).
    EngineSession();

    // Replaces the library folders with exactly two: `dir` joined with "lib" first (a
    // separator is inserted only when `dir` has a file name part, so an empty `dir` gives
    // the relative "lib"), then `dir` itself.
    void setLibraryPaths(const std::filesystem::path& dir);

    // The folders searched, in order, for libraries that a model imports.
    const std::vector<std::filesystem::path>& getLibraryPaths() const noexcept { return libraryPaths; }

    // Applies one line of option text, starting again from `defaultOptions`: options the
    // text does not name return to their defaults, progress reporting included. The text is
    // applied to a copy that replaces `options` only when it applies without error; on
    // error `options` stays as it was and the error propagates (the option library's
    // errors or OptionsException, all std::logic_error).
    void setOptions(const std::string& text);

    // Writes the options description document of `defaultOptions` and `options` onto `out`
    // (see server/options_description.h); does not flush.
    std::ostream& writeOptionsInfo(std::ostream& out) const;

    // The options in force; every new model checker copies them.
    VerificationOptions options;

private:
    std::vector<std::filesystem::path> libraryPaths;
};

// The session of this process, created on first use and destroyed at exit.
EngineSession& engineSession();

#endif
