#include "smc/checkers/checker_registry.h"

#include "smc/checkers/proba_checker.h"
#include "verifier/component_registry.h"

void registerStatisticalCheckers(ComponentRegistry& registry)
{
    registry.add(component::PROBA_CHECKER,
                 [](ComponentRegistry&) -> pipeline::Connectable* { return newProbaChecker(); });
}
