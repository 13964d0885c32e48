#ifndef VASKEL_VERIFIER_CHECKER_JOB_PROGRESS_FILTER_H
#define VASKEL_VERIFIER_CHECKER_JOB_PROGRESS_FILTER_H

// JobProgressFilter<T>: the stage that ticks the query job's progress clock once for every
// item that passes, and hands the item on unchanged. The model checker registers the
// SymbolicState instance as "progress-filter"; the liveness stages use other instances.
//
// The job arrives through pipeline::key::JOB (an AbstractJob*, owned by a shared pointer);
// the filter keeps a shared reference to it. Every other key is ignored. `put` requires the
// job and a downstream sink.

#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "pipeline/successor.h"
#include "verifier/abstract_job.h"

#include <cassert>
#include <memory>

class ComponentRegistry;

template <typename T>
class JobProgressFilter : public pipeline::AbstractFilter<T, T>
{
public:
    void setProperty(const char* key, const void* value) override
    {
        if (key == pipeline::key::JOB)
            job = const_cast<AbstractJob*>(static_cast<const AbstractJob*>(value))->shared_from_this();
    }

    bool put(T* item) override
    {
        assert(job != nullptr && this->next != nullptr);
        job->tick();
        return this->next->put(item);
    }

private:
    std::shared_ptr<AbstractJob> job;
};

// The factory of "progress-filter": a JobProgressFilter<SymbolicState> without job or sink.
pipeline::Connectable* makeJobProgressFilter(ComponentRegistry& registry);

// TransitionProgressFilter: the stage right after the transition stage of a search, which
// ticks the job once per transition as well. A state may have very many transitions (one per
// process of a model of tens of thousands, or the receiver combinations of a broadcast), each
// of whose successors costs time in proportion to the model: between two explored states the
// job is still reported on at its usual pace, and an interrupt is heard.
//
// Only a job someone listens to (AbstractJob::reportsProgress) is ticked here: another job
// may count its ticks as the explored states. Once the running search is interrupted
// (pipeline::key::INTERRUPTED, which the checker sets only on a search that then fails and
// drops its half-explored stores), the rest of the state's transitions are dropped (they
// only lend the state); the end marker, which hands the state over, always passes. A job
// interrupted before its search began (at its first report) runs the search whole.
class TransitionProgressFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    // Each run starts uninterrupted.
    void init() override;
    bool put(Successor* item) override;

private:
    std::shared_ptr<AbstractJob> job;
    bool listened = false;
    bool interrupted = false;
};

// The factory of "transition-progress-filter": a TransitionProgressFilter without job or sink.
pipeline::Connectable* makeTransitionProgressFilter(ComponentRegistry& registry);

#endif
