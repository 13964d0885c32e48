/*
 * Connects the game checker to the learning code by storing two functions in its extension table.
 * One adapts the checker's options to `newMolvSMC`, the other forwards a strategy file to the tree
 * loader.
 */
#include "learning/learning_registration.h"

#include "games/checker/control_extensions.h"
#include "learning/loop/molv_smc.h"
#include "learning/simpletree/simple_tree_strategy.h"
#include "verifier/verification_options.h"

namespace {

pipeline::Filter<ConcreteState, bool>* makeLearner(const VerificationOptions& options,
                                                   std::shared_ptr<StrategyInterface>* slot,
                                                   std::shared_ptr<StrategyInterface> under)
{
    // The simulation settings are copied field by field from the general options, while the
    // learning options pass through whole. A further simulation option has to be copied here to
    // reach the learner.
    SimulationParameters simulation;
    simulation.discretization = options.discretization;
    simulation.truncationError = options.truncationError;
    simulation.truncationTimeError = options.truncationTimeError;
    return newMolvSMC(options.learning, simulation, slot, std::move(under));
}

std::shared_ptr<StrategyInterface> loadTreeStrategy(System& system, std::istream& file,
                                                    const ExpressionList& stateVariables,
                                                    const ExpressionList& pointVariables, const NameList& stateNames,
                                                    const NameList& pointNames)
{
    return loadSimpleTreeStrategy(&system, file, stateVariables, pointVariables, stateNames, pointNames);
}

}  // namespace

void registerStrategyLearning()
{
    // Bound by reference, so that the assignments change the checker's own table and not a copy.
    // Calling this again stores the same two functions.
    molv::ControlExtensions& extensions = molv::controlExtensions();
    extensions.learner = makeLearner;
    extensions.treeStrategyLoader = loadTreeStrategy;
}
