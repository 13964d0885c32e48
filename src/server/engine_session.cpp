#include "server/engine_session.h"

#include "server/options_description.h"
#include "verifier/option_text.h"

#include <utility>

const VerificationOptions EngineSession::defaultOptions;

EngineSession::EngineSession() : options(defaultOptions) {}

void EngineSession::setLibraryPaths(const std::filesystem::path& dir)
{
    libraryPaths.clear();
    libraryPaths.push_back(dir / "lib");
    libraryPaths.push_back(dir);
}

void EngineSession::setOptions(const std::string& text)
{
    VerificationOptions updated = defaultOptions;
    parseOptionString(updated, text);
    // Once the session holds a model checker, this is where it is brought in line: handed
    // `updated` (ModelChecker::setOptions) when requiresNewModelChecker(options, updated) is
    // false, otherwise released, then the query parser, and a new checker made when a
    // document is loaded (one with errors included).
    options = std::move(updated);
}

std::ostream& EngineSession::writeOptionsInfo(std::ostream& out) const
{
    return ::writeOptionsInfo(out, defaultOptions, options);
}

EngineSession& engineSession()
{
    static EngineSession session;
    return session;
}
