// The server process: starts up, serves the client's requests on standard input and
// output until the input ends (or "close" or a fatal signal ends it), and shuts down.

#include "base/random.h"
#include "games/po/solver/solver.h"
#include "learning/learning_registration.h"
#include "server/protocol/command_table.h"
#include "server/protocol/descriptor_input.h"
#include "server/session/engine_session.h"
#include "server/protocol/protocol_handler.h"
#include "server/protocol/signals.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// The requests: standard input read in blocks (a model is a megabyte of text; the standard
// stream, kept in step with C's, hands out one character per library call). Defined before
// the handler that reads them, so that they are destroyed after it.
DescriptorInput requestBuffer(STDIN_FILENO);
std::istream requests(&requestBuffer);

// The owner of the one protocol handler; its destruction at exit deletes the handler and
// its command table.
std::unique_ptr<protocol_handler> handlerHolder;

// Seeds the system library's 48-bit and `random` sequences (the random search orders and
// strategy learning draw from them) and the counter from which every RandomGenerator takes
// its seed, each from the clock, as the session's default seed is (a seed the client sets
// seeds them all again).
void seedRandomSequences()
{
    seedRandomSources(static_cast<std::int32_t>(EngineSession::defaultOptions.seed));
}

}  // namespace

int main(int argc, char* argv[])
{
    install_signal_handlers();
    // Libraries of external functions are looked up beside the executable, by the path it
    // was started with (not made absolute). Without argv[0] the list stays empty.
    if (argc > 0 && argv[0] != nullptr)
        engineSession().setLibraryPaths(std::filesystem::path(argv[0]).parent_path());
    // The exit-time release of the session's model checker and query parser is registered
    // here (std::atexit) once the session holds them.
    seedRandomSequences();
    molv::registerPartialObservation();
    registerStrategyLearning();

    handlerHolder = std::make_unique<protocol_handler>(requests, std::cout);
    handlerHolder->commands = get_command_map(*handlerHolder);
    // Any floating-point value written to standard output outside the protocol writer
    // uses the protocol's form too: scientific, 15 digits after the point.
    std::cout << std::scientific << std::setprecision(15);

    handlerHolder->run();
    // The session's model checker and query parser are released here once it holds them.
    return 0;
}
