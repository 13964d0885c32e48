#include "verifier/checker/job_progress_filter.h"

class SymbolicState;

pipeline::Connectable* makeJobProgressFilter(ComponentRegistry&)
{
    return new JobProgressFilter<SymbolicState>();
}

void TransitionProgressFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::JOB)
        job = const_cast<AbstractJob*>(static_cast<const AbstractJob*>(value))->shared_from_this();
}

bool TransitionProgressFilter::put(Successor* item)
{
    assert(job != nullptr && next != nullptr && item->edges != nullptr);
    const bool endMarker = item->edges[0] == nullptr;
    if (!endMarker) {
        job->tick();
        if (job->isInterrupted())
            return false;
    }
    return next->put(item);
}

pipeline::Connectable* makeTransitionProgressFilter(ComponentRegistry&)
{
    return new TransitionProgressFilter();
}
