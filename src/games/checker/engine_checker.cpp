// The programs' model checker is the game engine's.

#include "verifier/checker/engine_checker.h"

#include "games/checker/molv_model_checker.h"

std::shared_ptr<ModelChecker> makeEngineModelChecker(TIRNA::TimedAutomataSystem& document,
                                                     const VerificationOptions& options)
{
    return std::make_shared<molv::MolvModelChecker>(document, options);
}
