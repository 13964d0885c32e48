// The System's operations between compilation and search: preparation, forgetting spawned
// processes, and the initial symbolic state.

#include "base/exceptions.h"
#include "model/evaluation_context.h"
#include "model/evaluation_error.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"

#include <algorithm>

// Analyses the processes, evaluates the constructors once that is done, drops the dynamic
// bookkeeping on request, and builds the state a search starts from. The initial state is filled
// in stages: zeroed values, initial locations, a zero zone, then variable initials. It is returned
// only if the invariants hold there; otherwise an exception leaves the function.
void System::prepare()
{
    for (const std::shared_ptr<Process>& process : processes)
        process->analyse(*this, hasClockCopy, 0);
    for (const std::shared_ptr<Expression>& constructor : constructors)
        constructor->evaluate(globalEvaluationContext);
    constructorsRan = true;
    // This check comes last, so when it throws, the constructors have already run and
    // constructorsRan is set. Null location slots are skipped.
    for (const std::shared_ptr<Process>& process : processes)
        for (const Location* location : process->locations)
            if (location != nullptr && location->getName() == "__RESET__")
                throw RuntimeException("The __RESET__ annotation has been deprecated (Location: %s), please use the "
                                       "{..} -> {..} learning annotation instead.",
                                       process->name.c_str());
}

void System::clearDynamic()
{
    dynamicClocks.clear();
    dynamicStoredVariables.clear();
    dynamicFpVariables.clear();
    dynamicIntVariables.clear();
    dynamicVariables.clear();
    dynamicProcesses.clear();
    dynamicIntWordCount = 0;
    dynamicFpCount = 0;
}

SymbolicState* System::makeInitialSymbolicState()
{
    SymbolicState* state = newSymbolicState();
    std::fill(state->intValues.begin(), state->intValues.end(), 0);
    std::fill(state->doubleValues.begin(), state->doubleValues.end(), 0.0);
    std::fill(state->metaValues.begin(), state->metaValues.end(), 0);
    for (std::size_t i = 0; i < processes.size(); ++i)
        state->setLocation(i, processes[i]->initialLocation);
    try {
        state->getFed().setZero();
        SymbolicEvalContext context(state);
        for (Variable* variable : storedVariables) {
            const std::int32_t kind = variable->getKind();
            // Both floating-point kinds are passed over, so this loop writes no initial value for
            // them.
            if (kind != Variable::constantFPKind && kind != Variable::fpKind)
                variable->setValue(context, variable->getInitial(), &variable->getPosition());
        }
        // When the check fails, this index selects the location whose invariant is reported.
        std::uint32_t failed = 0;
        if (checkInvariants(context, &failed))
            return state;
        const Location* location = context.getLocation(failed);
        throw InitialStateUndefinedException(location->invariant->getPosition(), location->invariantSource.toString());
    } catch (...) {
        // This also catches the exception thrown just above, so a state with a violated invariant
        // is released before the error reaches the caller.
        releaseSymbolicState(state);
        throw;
    }
}
