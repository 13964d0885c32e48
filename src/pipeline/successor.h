#ifndef VASKEL_PIPELINE_SUCCESSOR_H
#define VASKEL_PIPELINE_SUCCESSOR_H

// Successor: the item of the successor stages of the symbolic search.
//
// - `state`: the symbolic state the item concerns. Who owns it is the stages' rule: a stage
//   that passes the item on hands the state on, one that drops it returns it to the
//   system's pool.
// - `edges`: the transition that produced the state, a null-terminated vector of edges
//   (interned by the stages that keep it; the empty transition when there is none, or null
//   for the initial state); the transition filters end each source state's batch with an
//   empty vector.
// - `attachment`: an optional extra condition that some successor stages evaluate on the
//   state (empty for ordinary successors); copying stages carry it along. The transition
//   filters emit it empty; the priority filter attaches the restriction it applied.

#include <memory>

class SymbolicState;
class Edge;
class Expression;

struct Successor
{
    SymbolicState* state = nullptr;
    const Edge* const* edges = nullptr;
    std::shared_ptr<Expression> attachment;
};

// The transition that stands for no transition: one static edge vector holding only its
// terminating null.
const Edge* const* emptyTransition() noexcept;

#endif
