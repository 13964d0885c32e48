#include "verifier/checker/run_time_services.h"

namespace checker_services {

// The deadlock predicate is a search stage (it computes the successors of a state through
// the registry); this build has none.
std::shared_ptr<Expression> makeDeadlockPredicate(ComponentRegistry&, System&)
{
    return nullptr;
}

}  // namespace checker_services
