// Fuzz target: the learning options text. The input is applied as the session's options,
// followed by bounds on the amount of simulation (so that no input makes a run long), and a
// learning query and a query under the learned strategy run on a small model with them.
#include "fuzz_support.h"
#include "server_requests.h"
#include "server/queries/query_result.h"
#include "server/session/engine_session.h"
#include "two_routes_model.h"

#include <exception>
#include <string>

namespace {

// Later options win: these keep every learning query short.
constexpr const char* bounds =
    " --total-runs 40 --good-runs 10 --eval-runs 10 --runs-pr-state 10 --max-iterations 2 --max-imitation 2"
    " --max-reset-learning 1 --reset-no-better 1 --learning-method 1";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool loaded = [] {
        fuzz::registerServerEngines();
        engineSession().loadModel(twoRoutesModel);
        return true;
    }();
    (void)loaded;
    const std::string text = fuzzText(data, size);
    for (const std::string& options : {text + bounds, text + bounds + " --learning-method 4"}) {
        try {
            engineSession().setOptions(options);
            engineSession().modelCheck("strategy S = minE(cost) [<=20] : <> P.G");
            engineSession().modelCheck("E[<=20; 10](max: cost) under S");
        } catch (const std::exception&) {
            // Refused input.
        }
    }
    try {
        engineSession().setOptions("");
    } catch (const std::exception&) {
    }
    return 0;
}
