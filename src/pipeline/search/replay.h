#ifndef VASKEL_PIPELINE_SEARCH_REPLAY_H
#define VASKEL_PIPELINE_SEARCH_REPLAY_H

// Replaying a recorded trace: the transitions of a Trace are pushed from a start state
// through the real successor stages (taken from the component registry: "delay-filter" is
// required, "successor-filter", and for systems with priorities or guarded broadcast
// receivers "transition-filter" and "copy-filter" too). Every step's resulting states are
// split into single zones, each a Path step linked to the step it came from, and only
// maximal states are kept. The model checker replays the trace of a finished query for the
// client; the reachability search replays a reached state's trace to confirm it under an
// over-approximating state representation.
//
// Without the optional lists a step that no frontier state can take is an internal error,
// Bug "Cannot generate the trace". With them (given together) the replay retries such a step
// once from the previous frontier's states widened to all clock values; the
// previous-frontier list then holds the states of the last step that worked, the relaxed
// list receives the final frontier of a retried replay, and an empty frontier after the retry
// ends the replay quietly.

#include "pipeline/path.h"
#include "pipeline/properties.h"

#include <list>
#include <memory>

class ComponentRegistry;
class Expression;
class SymbolicState;
class Trace;

namespace pipeline {

using PathList = std::list<std::shared_ptr<Path>>;

// Replays `trace` from a copy of `start` (which stays the caller's) into `frontier`.
void replayTrace(ComponentRegistry& registry, const SymbolicState& start, Trace& trace, PathList& frontier,
                 PathList* previousFrontier = nullptr, PathList* relaxed = nullptr);

// The first final step of the replay whose state satisfies the expression (tested on a
// copy), or the first final step when no expression is given; empty when there is none.
std::shared_ptr<Path> findSuccessorSatisfying(ComponentRegistry& registry, const SymbolicState& start, Trace& trace,
                                              const std::shared_ptr<Expression>& expression,
                                              PathList* previousFrontier = nullptr, PathList* relaxed = nullptr);

// As findSuccessorSatisfying, but of the final steps that satisfy the expression the one of
// least `cost` (the first of them on a tie). One sequence of transitions may end in several
// zones, taken at different times: a fastest trace ends in the earliest.
std::shared_ptr<Path> findCheapestSuccessorSatisfying(ComponentRegistry& registry, const SymbolicState& start,
                                                      Trace& trace, const std::shared_ptr<Expression>& expression,
                                                      StateFunction cost);

}  // namespace pipeline

#endif
