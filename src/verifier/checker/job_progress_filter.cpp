/*
 * Ticks the query's job as search items flow downstream, and after an interrupt holds back
 * transitions but not end markers.
 */
#include "verifier/checker/job_progress_filter.h"

class SymbolicState;

pipeline::Connectable* makeJobProgressFilter(ComponentRegistry&)
{
    return new JobProgressFilter<SymbolicState>();
}

void TransitionProgressFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::JOB) {
        job = const_cast<AbstractJob*>(static_cast<const AbstractJob*>(value))->shared_from_this();
        // Read once, when the job arrives: a later change in the job goes unnoticed.
        listened = job->reportsProgress();
    } else if (key == pipeline::key::INTERRUPTED) {
        // The key's arrival alone interrupts; its value is not read.
        interrupted = true;
    }
}

void TransitionProgressFilter::init()
{
    interrupted = false;
}

bool TransitionProgressFilter::put(Successor* item)
{
    assert(job != nullptr && next != nullptr && item->edges != nullptr);
    const bool endMarker = item->edges[0] == nullptr;
    // A job no one listens to counts its ticks as explored states.
    if (!endMarker && listened) {
        job->tick();
    }
    // Tested after the tick, so an interrupt raised during it already drops this transition.
    if (!endMarker && interrupted)
        return false;
    return next->put(item);
}

pipeline::Connectable* makeTransitionProgressFilter(ComponentRegistry&)
{
    return new TransitionProgressFilter();
}
