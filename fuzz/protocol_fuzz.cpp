// Fuzz target: the server's request loop fed arbitrary bytes, with every command but
// "close" (which ends the process by design), and the engines the server registers as it
// starts (partial observation, strategy learning). Each input starts from the default
// options, so that an input behaves alike whatever inputs ran before it in the process.
#include "fuzz_support.h"
#include "games/po/solver/solver.h"
#include "learning/learning_registration.h"
#include "server/protocol/command_table.h"
#include "server/protocol/protocol_handler.h"
#include "server/session/engine_session.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool registered = [] {
        molv::registerPartialObservation();
        registerStrategyLearning();
        return true;
    }();
    (void)registered;
    try {
        engineSession().setOptions("");
    } catch (...) {
        // A model held from an earlier input that does not compile again (the request loop
        // answers the same failure of a setOptions request): a later load replaces it.
    }
    std::istringstream in(fuzzText(data, size));
    std::ostringstream out;
    protocol_handler handler(in, out);
    handler.commands = get_command_map(handler);
    handler.commands.erase("close");
    handler.run();
    return 0;
}
