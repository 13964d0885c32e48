#ifndef VASKEL_VERIFIER_CHECKER_ENGINE_CHECKER_H
#define VASKEL_VERIFIER_CHECKER_ENGINE_CHECKER_H

// makeEngineModelChecker: the one maker of the model checker that the programs (the server's
// session and vaskel-check) make for every loaded document.
//
// It makes the game engine's checker, which answers the control queries (reachability,
// safety, Büchi, cooperative and time-optimal games, the strategy files) besides every query
// of the plain ModelChecker. The verification engine only declares it, since it sits below
// the game engine: the game engine defines it (games/checker/engine_checker.cpp), and the
// programs link the game engine. Callers register the statistical checkers in the new
// checker's registry themselves, as before.
//
// The checker refers to the document (not owned), which must outlive it; nothing is compiled
// yet (call `initialise`).

#include <memory>

namespace TIRNA {
class TimedAutomataSystem;
}
class ModelChecker;
struct VerificationOptions;

std::shared_ptr<ModelChecker> makeEngineModelChecker(TIRNA::TimedAutomataSystem& document,
                                                     const VerificationOptions& options);

#endif
