/*
 * Builds the deadlock expression out of line, so the header needs only forward declarations for
 * it.
 */
#include "verifier/checker/run_time_services.h"

#include "pipeline/zones/deadlock.h"

namespace checker_services {

std::shared_ptr<Expression> makeDeadlockPredicate(ComponentRegistry& registry, System& system)
{
    return std::make_shared<DeadlockExpr>(registry, system);
}

}  // namespace checker_services
