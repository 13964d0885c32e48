#ifndef VASKEL_GAMES_INVARIANT_BORDER_H
#define VASKEL_GAMES_INVARIANT_BORDER_H

// Where a move is forced while time may pass: at the limit of an invariant of a location the
// move leaves, that location must be left now. The game solvers under full and under partial
// observation take forced moves from here, so that both force the same moves.

#include "dbm/fed.h"

class Edge;
class SymbolicState;

namespace molv {

// The part of `zone` (valuations of `state`) at or past the limit of one of the clock
// constraints that the invariants of the transition's source locations put, every edge of it
// counted: a receiver's location stops time as a sender's does, so the move that leaves it
// is forced there too (a controller that refuses it would win by stopping time). The state
// is unchanged.
dbm::fed_t invariantBorder(SymbolicState& state, const Edge* const* transition, const dbm::fed_t& zone);

}  // namespace molv

#endif
