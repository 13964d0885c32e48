/*
 * Adds a factory for each of the six statistical checkers to the given registry, under the
 * checker's component constant. Registering builds no checker; one is made when its factory is
 * called.
 */
#include "smc/checkers/checker_registry.h"

#include "pipeline/component_registry.h"
#include "smc/checkers/proba_checker.h"
#include "smc/checkers/proba_compare_checker.h"
#include "smc/checkers/proba_e_checker.h"
#include "smc/checkers/proba_mitl.h"
#include "smc/checkers/proba_simulator.h"
#include "smc/checkers/rand_simulator.h"

void registerStatisticalCheckers(ComponentRegistry& registry)
{
    // The lambdas capture nothing and ignore the registry they are passed. The return type is
    // spelled out so that each yields a `pipeline::Connectable*`, whatever pointer type the
    // function it calls returns.
    registry.add(component::PROBA_CHECKER,
                 [](ComponentRegistry&) -> pipeline::Connectable* { return newProbaChecker(); });
    registry.add(component::PROBA_COMPARE_CHECKER,
                 [](ComponentRegistry&) -> pipeline::Connectable* { return newProbaCompareChecker(); });
    registry.add(component::PROBA_E_CHECKER,
                 [](ComponentRegistry&) -> pipeline::Connectable* { return newProbaEChecker(); });
    registry.add(component::PROBA_MITL, [](ComponentRegistry&) -> pipeline::Connectable* { return newProbaMitl(); });
    registry.add(component::RAND_SIMULATOR,
                 [](ComponentRegistry&) -> pipeline::Connectable* { return newRandSimulator(); });
    registry.add(component::PROBA_SIMULATOR,
                 [](ComponentRegistry&) -> pipeline::Connectable* { return newProbaSimulator(); });
}
