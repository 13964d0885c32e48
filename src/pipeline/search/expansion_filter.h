#ifndef VASKEL_PIPELINE_SEARCH_EXPANSION_FILTER_H
#define VASKEL_PIPELINE_SEARCH_EXPANSION_FILTER_H

// ExpansionFilter ("expansion-filter"): the re-check pass of a reachability search over a
// passed list that already holds states. For each stored state it is given it emits, for
// the query test, the successors that an earlier exploration reached without storing them
// (space reduction, pipeline::key::SPACEOPT levels 1 to 3), then the state itself as a
// successor without transition.
//
// It builds its own inner chain from the registry (transition, copy, successor, delay,
// trace-store stages and a passed/waiting list sharing the main list's store) and forwards
// the configuration keys to it, except STATISTICS: the inner list publishes none. Which
// successors are regenerated at each level:
//   0: none (only the given state);
//   1: those in a committed location that pass the loop-entry test;
//   2 and 3: those that pass the loop-entry test.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstdint>

class ComponentRegistry;
class PassedWaitingList;
class SymbolicState;
class System;

namespace pipeline {

class ExpansionFilter : public CompoundFilter<SymbolicState, Successor>
{
public:
    explicit ExpansionFilter(ComponentRegistry& registry);

    void setProperty(const char* key, const void* value) override;
    // Wires the inner chain (a second `init` replaces the adapter) and forwards `init`.
    void init() override;
    // Takes the stored state over; answers what `next` answered for the state itself.
    bool put(SymbolicState* state) override;

    // Where the copy stage delivers the successors of the inner transition stage.
    bool expandSuccessor(Successor* successor);
    // Where the successor stage delivers them: only those the search did not store go on.
    bool keepForgotten(Successor* successor);

private:
    PassedWaitingList* list = nullptr;
    System* system = nullptr;
    std::uint8_t level = 0;
    bool recordsTraces = false;
    Filter<SymbolicState, Successor>* transition = nullptr;
    Filter<Successor, Successor>* successor = nullptr;
    Filter<Successor, Successor>* delay = nullptr;
    Filter<Successor, Successor>* copy = nullptr;
    Filter<Successor, Successor>* traceStore = nullptr;
    // The first stage after the successor stage (trace store, delay or the inner list).
    Sink<Successor>* forgottenTarget = nullptr;
};

}  // namespace pipeline

#endif
